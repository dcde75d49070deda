// The framed reports printed when the debuggee stops at a breakpoint.
#include "breakpoints/breakpoints.h"
#include "breakpoints/shared.h"

namespace stepwise {

namespace {

constexpr const char* StarLine = "***********************************************************\r\n";

}  // namespace

void ReportBreakpointHit(BreakpointState& session, const BreakpointRecord& record) {
    // One-shot breakpoints (the entry point, the targets of G and P) stop silently.
    if (record.kind == Int3Breakpoint && record.once == 1) return;
    session.Print("%s", StarLine);
    session.Print("Hit the breakpoint: \r\n");
    session.Print("breakpoint's ID: %d. ", record.id);
    if (record.kind == Int3Breakpoint) {
        session.Print("Ordinary breakpoint(INT3) at 0x%08X.\r\n", record.address);
    } else {
        session.Print("       Memory breakpoint at 0x%08X.\r\n", record.address);
        if (record.access == 1) {
            session.Print("Breakpoint type is ACCESS. ");
        } else if (record.access == 2) {
            session.Print("Breakpoint type is WRITE. ");
        } else {
            session.Print("error!");
        }
        session.Print("Breakpoint length is %u.\r\n", record.length);
    }
    PrintStopThread(session);
    session.Print("%s", StarLine);
}

void ReportHardwareHit(BreakpointState& session, uint32_t bits) {
    // Several slots may fire on one instruction: the lowest one is named.
    const int slot = LowestHardwareSlot(bits);
    const DebugRegisters& context = session.hardware;
    session.Print("%s", StarLine);
    session.Print("Hit the breakpoint: \r\n");
    session.Print("Breakpoint address: %08X", HardwareSlotAddress(context, slot));
    session.Print(".   Hardware breakpoint at Dr%d.\r\n", slot);
    session.Print("Breakpoint type is%s", HardwareAccessText(context.Dr7, slot, " EXECUTE.",
                                                              " WRITE.  ", " ACCESS. "));
    session.Print("     Breakpoint length is %s.\r\n", HardwareLengthText(context.Dr7, slot));
    PrintStopThread(session);
    session.Print("%s", StarLine);
}

}  // namespace stepwise
