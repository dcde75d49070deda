/*
 * Calls the handlers for the register view, the plain dump and the instruction listing directly,
 * with command records filled by hand, and compares their exact text. Memory is a fake with one
 * code page at 401000 and one data page at 402000. Dump and listing each keep their own position
 * in the session, which a call without an address continues from, so the calls within a test build
 * on one another. Breakpoints and guarded pages are set up by writing both the session's list and
 * the fake memory, since the views have to reconcile the two.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakePlatform.h"
#include "commands/handlers.h"
#include "session/session.h"
#include "views/views.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

const std::string Separator = std::string(77, '-') + "\r\n";
const std::string ReadError = "ReadProcessMemory error!\r\n";

struct ViewsTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    ViewsTest() {
        platform.AddRegion(0x401000, 0x1000, PAGE_EXECUTE_READ);
        platform.AddRegion(0x402000, 0x1000, PAGE_READWRITE);
    }

    // Copies the words without their final zero; the zeroed record supplies it. An empty address
    // leaves slot 1 empty, which the handlers take as "go on from the current position".
    static CommandRecord Command(const char* word, const char* address = "") {
        CommandRecord record{};
        std::memcpy(record.slot[0], word, std::strlen(word));
        std::memcpy(record.slot[1], address, std::strlen(address));
        return record;
    }

    // Gives 1 if the command would let the program run on and 0 if the debugger stays at its
    // prompt; a view has to give 0.
    uint32_t Dump(const char* address = "") {
        CommandRecord record = Command("d", address);
        return DumpMemory(session, &record).Resumes() ? 1 : 0;
    }

    uint32_t List(const char* address = "") {
        CommandRecord record = Command("u", address);
        return ListInstructions(session, &record).Resumes() ? 1 : 0;
    }

    // An INT3 breakpoint as BP leaves it: 0xCC in memory, the byte it replaced in the record.
    void PutInt3(uint32_t address, uint8_t saved) {
        // Has to come after the program's bytes are poked, or they would overwrite the 0xCC. The
        // saved byte should be the one poked there, as the expected texts show the original.
        session.breakpointList.push_back({Int3Breakpoint, 1, address, 0, 0, 0, saved});
        platform.Poke(address, {0xCC});
    }

    std::string TakeOutput() {
        std::string out = platform.output;
        platform.output.clear();
        return out;
    }
};

TEST_F(ViewsTest, RegistersAreFiveFixedLinesWithEachFlagUnderItsName) {
    ThreadContext& c = session.context;
    c.Eax = 0;
    c.Ebx = 0x7FFDF000;
    c.Ecx = 0x0012FFB0;
    c.Edx = 0x7C90E4F4;
    c.Esi = 0xFFFFFFFF;
    c.Edi = 0x7C910208;
    c.Eip = 0x00401000;
    c.Esp = 0x0012FFC4;
    c.Ebp = 0x0012FFF0;
    c.SegCs = 0x1B;
    c.SegSs = c.SegDs = c.SegEs = 0x23;
    c.SegFs = 0x3B;
    c.SegGs = 0;
    // 0x246 has bits 1, 2, 6 and 9 set: PF, ZF and IF show 1, and bit 1 has no column.
    c.EFlags = 0x246;
    EXPECT_EQ(ShowRegisters(session, nullptr), Stay);
    EXPECT_EQ(TakeOutput(),
              Separator +
                  "EAX=00000000 EBX=7FFDF000 ECX=0012FFB0 EDX=7C90E4F4 ESI=FFFFFFFF EDI=7C910208\r\n"
                  "EIP=00401000 ESP=0012FFC4 EBP=0012FFF0                OF DF IF SF ZF AF PF CF\r\n"
                  "CS=001B SS=0023 DS=0023 ES=0023 FS=003B GS=0000       0  0  1  0  1  0  1  0\r\n" +
                  Separator);

    // Each flag bit alone: its digit stands in the column of the first letter of its name.
    const std::string names = "OF DF IF SF ZF AF PF CF";
    // Bit numbers in EFlags, listed in the order of the columns.
    const std::pair<int, const char*> flags[] = {{11, "OF"}, {10, "DF"}, {9, "IF"}, {7, "SF"},
                                                 {6, "ZF"},  {4, "AF"},  {2, "PF"}, {0, "CF"}};
    for (const auto& [bit, name] : flags) {
        c.EFlags = (1u << bit) | 0x2 | 0x1000;  // bits 1 and 12 are no flag of the view
        ShowRegisters(session, nullptr);
        const std::string out = TakeOutput();
        const std::size_t line3 = out.find("EIP=");
        const std::size_t line4 = out.find("CS=");
        const std::string title = out.substr(line3, out.find("\r\n", line3) - line3);
        const std::string values = out.substr(line4, out.find("\r\n", line4) - line4);
        // An assertion that stops the test, because the loop below uses positions in one line as
        // indexes into the other.
        ASSERT_EQ(values.size() + 1, title.size()) << name << ": the last digit stands under C";
        // Takes the first match in the whole line, so the digits of EIP, ESP and EBP set above
        // must not contain a flag name such as AF, CF or DF.
        const std::size_t column = title.find(name);
        // Two letters and a space make each column 3 wide. Every column is checked, so a flag that
        // also shows up under another name fails.
        for (std::size_t i = title.find("OF"); i < values.size(); i += 3) {
            EXPECT_EQ(values[i], i == column ? '1' : '0') << name << " column " << i;
        }
    }
}

TEST_F(ViewsTest, DumpRowsShowHexAndCharactersWithTheSavedByteOfABreakpoint) {
    platform.Poke(0x402000, {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '!',
                             0x0D, 0x0A, 0x00});
    // Plain D replaces only the characters below 0x20 by dots: 7F, 80 and FF go out as they are,
    // and 1F becomes a dot.
    platform.Poke(0x402010, {0x41, 0xCC, 0x7F, 0x80, 0xFF, 0x1F, 0x20});
    PutInt3(0x402010, 0x41);  // 0xCC of a breakpoint; the one after it is the program's own
    platform.Poke(0x402080, {0x31, 0x32});
    // With no dump made yet and no address given, D starts at this address.
    session.lastInt3Address = 0x402000;

    EXPECT_EQ(Dump(), 0u);
    std::string expected = Separator;
    expected += "00402000:  48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0D 0A 00 Hello, world!...\r\n";
    expected += "00402010:  41 CC 7F 80 FF 1F 20 00 00 00 00 00 00 00 00 00 A\xCC\x7F\x80\xFF. "
                ".........\r\n";
    // Six rows of zeros, 402020 to 402070, complete the 128 bytes.
    for (uint32_t row = 0x402020; row < 0x402080; row += 0x10) {
        char line[32];
        std::snprintf(line, sizeof line, "%08X:  ", row);
        expected += line;
        for (int i = 0; i < 16; ++i) expected += "00 ";
        expected += std::string(16, '.') + "\r\n";
    }
    expected += Separator;
    EXPECT_EQ(TakeOutput(), expected);
    EXPECT_EQ(session.dumpAddress, 0x402080u);
    EXPECT_EQ(platform.Peek(0x402010, 1).at(0), 0xCC) << "memory is not touched";

    // The next D goes on with the next 128 bytes; a bad address keeps the position.
    Dump();
    const std::string next = Separator + "00402080:  31 32 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                                         "00 12..............\r\n00402090:  ";
    EXPECT_EQ(TakeOutput().substr(0, next.size()), next);
    // The bad address prints its message but the dump still runs, from 402100, and so moves the
    // position on to 402180.
    Dump("40x");
    const std::string badThenDump = "Invoid hex value!\r\n" + Separator + "00402100:";
    EXPECT_EQ(TakeOutput().substr(0, badThenDump.size()), badThenDump);
    EXPECT_EQ(session.dumpAddress, 0x402180u);
}

TEST_F(ViewsTest, AnUnreadableDumpPrintsTheMessageOnceAndKeepsThePosition) {
    // The last 16 bytes of the range lie in an unmapped page.
    EXPECT_EQ(Dump("402F90"), 0u);
    // The opening separator is out before the read fails, and no closing one follows.
    EXPECT_EQ(TakeOutput(), Separator + ReadError);
    // The typed address has become the position, but the failed dump does not advance it by its
    // 128 bytes.
    EXPECT_EQ(session.dumpAddress, 0x402F90u);
}

TEST_F(ViewsTest, DumpOverAGuardedPageShowsItsBytesAndLeavesItGuarded) {
    platform.Poke(0x402000, {0x5A});
    session.guardedPageList.push_back({1, 0x402000});
    uint32_t previous = 0;
    // Gives the fake page the protection that goes with its entry in the guarded list. The dump
    // must still get at the byte, and the check at the end wants PAGE_NOACCESS in force again.
    platform.VirtualProtectEx(0, 0x402000, 1, PAGE_NOACCESS, previous);
    EXPECT_EQ(Dump("402000"), 0u);
    EXPECT_EQ(TakeOutput().substr(Separator.size(), 14), "00402000:  5A ");
    EXPECT_EQ(platform.ProtectionOf(0x402000), PAGE_NOACCESS);
}

TEST_F(ViewsTest, ListingShowsEightInstructionsAndGoesOnWhereItEnded) {
    platform.Poke(0x401000, {0x55, 0x8B, 0xEC, 0xE8, 0x08, 0x00, 0x00, 0x00, 0x90, 0xC3, 0, 0, 0,
                             0, 0, 0, 0x33, 0xC0});
    // The listing must decode the saved E8. Taken as the one-byte 0xCC, the instruction would end
    // at 401004 and all later lines would be out of step. The call target is 401003 + 5 + 8 =
    // 401010.
    PutInt3(0x401003, 0xE8);
    EXPECT_EQ(List("401000"), 0u);
    EXPECT_EQ(TakeOutput(),
              "00401000    55                        PUSH EBP\r\n"
              "00401001    8BEC                      MOV EBP,ESP\r\n"
              "00401003    E8 08000000               CALL 00401010\r\n"
              "00401008    90                        NOP\r\n"
              "00401009    C3                        RETN\r\n"
              "0040100A    0000                      ADD [EAX],AL\r\n"
              "0040100C    0000                      ADD [EAX],AL\r\n"
              "0040100E    0000                      ADD [EAX],AL\r\n");
    // The eighth instruction is the two bytes at 40100E, so the listing goes on at 401010 with the
    // 33 C0 poked there.
    EXPECT_EQ(session.listingAddress, 0x401010u);
    List("zz");
    const std::string badThenList =
        "Invoid hex value!\r\n00401010    33C0                      XOR EAX,EAX\r\n";
    EXPECT_EQ(TakeOutput().substr(0, badThenList.size()), badThenList);
}

// The second dump has 24 characters and two spaces after it, which still fits the column. The
// third has 26 because of its two prefixes, each with a colon; the two spaces are kept and the
// text moves right by two.
TEST_F(ViewsTest, TheTextColumnIsFixedUntilTheDumpFillsIt) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* line;
    };
    const Case cases[] = {
        {{0x90}, "00401000    90                        NOP\r\n"},
        {{0xC7, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12},
         "00401000    C78488 78563412 78563412  MOV DWORD PTR [EAX+ECX*4+12345678],12345678\r\n"},
        {{0x66, 0xF0, 0x81, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12},
         "00401000    66:F0:818488 78563412 3412  LOCK ADD WORD PTR [EAX+ECX*4+12345678],1234\r\n"},
    };
    for (const Case& c : cases) {
        platform.Poke(0x401000, c.bytes);
        // Set again for each case, since listing an instruction moves the position past it, here
        // by the full length of the bytes.
        session.listingAddress = 0x401000;
        ListOneInstruction(session);
        EXPECT_EQ(TakeOutput(), c.line);
        EXPECT_EQ(session.listingAddress, 0x401000 + c.bytes.size());
    }
}

TEST_F(ViewsTest, AnUnreadableListingPrintsTheMessageForEachLineAndStaysThere) {
    // This address lies in neither region. No instruction length is known without its bytes, so
    // all eight lines try the same address and each prints the message.
    EXPECT_EQ(List("500000"), 0u);
    std::string expected;
    for (int i = 0; i < 8; ++i) expected += ReadError;
    EXPECT_EQ(TakeOutput(), expected);
    EXPECT_EQ(session.listingAddress, 0x500000u);
}

}  // namespace
}  // namespace stepwise
