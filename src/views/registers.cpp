// The register view (R): the context as the latest read left it.
#include "views/separator.h"
#include "views/views.h"

namespace stepwise {

namespace {

// The flag bits in the order of their column titles: OF DF IF SF ZF AF PF CF.
constexpr int FlagBits[] = {11, 10, 9, 7, 6, 4, 2, 0};

int Flag(uint32_t eflags, int bit) { return static_cast<int>((eflags >> bit) & 1u); }

}  // namespace

void ShowRegisterView(ViewState& session) {
    const ThreadContext& c = session.context;
    session.Print("%s", ViewSeparator);
    session.Print("EAX=%08X EBX=%08X ECX=%08X EDX=%08X ESI=%08X EDI=%08X\r\n", c.Eax, c.Ebx, c.Ecx,
                  c.Edx, c.Esi, c.Edi);
    session.Print("EIP=%08X ESP=%08X EBP=%08X                OF DF IF SF ZF AF PF CF\r\n", c.Eip,
                  c.Esp, c.Ebp);
    session.Print("CS=%04X SS=%04X DS=%04X ES=%04X FS=%04X GS=%04X", c.SegCs, c.SegSs, c.SegDs,
                  c.SegEs, c.SegFs, c.SegGs);
    const uint32_t f = c.EFlags;
    session.Print("       %d  %d  %d  %d  %d  %d  %d  %d\r\n", Flag(f, FlagBits[0]),
                  Flag(f, FlagBits[1]), Flag(f, FlagBits[2]), Flag(f, FlagBits[3]),
                  Flag(f, FlagBits[4]), Flag(f, FlagBits[5]), Flag(f, FlagBits[6]),
                  Flag(f, FlagBits[7]));
    session.Print("%s", ViewSeparator);
}

}  // namespace stepwise
