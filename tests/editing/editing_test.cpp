/*
 * Types lines of the commands that change a stopped program, E and F for its memory and R for its
 * registers, and compares what they print and leave behind. A line goes through TakeCommandLine
 * into a record and from there to ExecuteCommand; the effect is then read from the fake platform's
 * memory or thread, and in places from the session's own copies. After a refused line the tests
 * look for the old values still in place. Session and platform keep their state within one test,
 * so later lines build on what earlier ones left.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../breakpoints/fixture.h"
#include "editing/editing.h"
#include "scripts/scripts.h"
#include "target/target.h"
#include "views/views.h"

namespace stepwise {
namespace {

struct EditingTest : BreakpointTest {
    // Numbering starts at 1 so that a typed line can name the first breakpoint of a test, as "bpc
    // 1" does below.
    EditingTest() { session.nextBreakpointId = 1; }

    // Runs a typed line through the command table, as the prompt does.
    std::string Run(const char* line) {
        CommandRecord record{};
        platform.output.clear();
        // A line that TakeCommandLine refuses is not executed, but its message is already in the
        // output, so the caller gets refusals of both stages in the same way. The output is
        // emptied beforehand to keep earlier text out of the comparison.
        if (TakeCommandLine(session, line, &record) == 1) ExecuteCommand(session, record, line);
        std::string printed = platform.output;
        platform.output.clear();
        return printed;
    }

    std::vector<uint8_t> Bytes(uint32_t address, uint32_t size) {
        // Raw memory: an armed breakpoint shows here as 0xCC, not as the byte it covers.
        return platform.Peek(address, size);
    }
};

TEST_F(EditingTest, EWritesBytesAndText) {
    struct Case {
        const char* line;
        const char* output;
        // What memory holds at the line's address afterwards; empty where the line has no address
        // that can be looked at.
        std::vector<uint8_t> bytes;
    };
    // Bytes are hexadecimal and one digit is enough: c is stored as 0x0C. Text and bytes mix, so
    // "Hi there" and 0 make 8 + 1 = 9 bytes, and no zero is added unasked: u"ok" gives exactly 4
    // bytes. The refused lines at 403030 expect zeros, the untouched content. The question marks
    // in the expected message are escaped because two of them before a closing parenthesis would
    // form a trigraph.
    const Case cases[] = {
        {"e 403000 41 42 c 0", "4 bytes written at 00403000.\r\n", {0x41, 0x42, 0x0C, 0x00}},
        {"E 403010 \"Hi there\" 0", "9 bytes written at 00403010.\r\n",
         {'H', 'i', ' ', 't', 'h', 'e', 'r', 'e', 0}},
        {"E 403020 u\"ok\"", "4 bytes written at 00403020.\r\n", {'o', 0, 'k', 0}},
        {"E 403030", "Invalid bytes (no bytes)!\r\n", {0, 0}},
        {"E 403030 123", "Invalid bytes (not a byte: 123)!\r\n", {0, 0}},
        {"E 403030 ??", "Invalid bytes (not a byte: \?\?)!\r\n", {0, 0}},
        {"E 403030 \"open", "Invalid bytes (missing closing quote)!\r\n", {0, 0}},
        {"E", "Need valid parameter!\r\n", {}},
        {"E zz 41", "Invalid address zz (unknown name zz)!\r\n", {}},
        {"E 10 41", "WriteProcessMemory error at 00000010!\r\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.output) << c.line;
        if (!c.bytes.empty()) {
            // The address is cut out of the typed line: six characters from index 2. A case that
            // lists bytes therefore needs a one-letter command, one space and a six-digit address.
            const uint32_t address = std::stoul(std::string(c.line).substr(2, 6), nullptr, 16);
            EXPECT_EQ(Bytes(address, static_cast<uint32_t>(c.bytes.size())), c.bytes) << c.line;
        }
    }
}

TEST_F(EditingTest, CodeIsWrittenThroughItsReadOnlyProtection) {
    // 401FFF is the last byte of one page and 402000 the first of the next, so a single write has
    // to get through the protection of two pages and leave both as they were.
    EXPECT_EQ(Run("E 401FFF 90 90"), "2 bytes written at 00401FFF.\r\n") << "across two pages";
    EXPECT_EQ(Bytes(0x401FFF, 2), (std::vector<uint8_t>{0x90, 0x90}));
    EXPECT_EQ(platform.ProtectionOf(0x401000), PAGE_EXECUTE_READ);
    EXPECT_EQ(platform.ProtectionOf(0x402000), PAGE_EXECUTE_READ);
}

TEST_F(EditingTest, AByteUnderABreakpointBecomesItsSavedByte) {
    platform.Poke(0x401002, {0x55});
    EXPECT_EQ(Run("bp 401002"), "***Set Ordinary breakpoint(INT3) success!***\r\n");
    // The third byte falls on the breakpoint at 401002: memory keeps 0xCC there and the 3 goes to
    // savedByte. Writing it to memory would wipe out the INT3, and leaving savedByte alone would
    // bring back the old 0x55 when the breakpoint is cleared.
    EXPECT_EQ(Run("E 401000 1 2 3 4"), "4 bytes written at 00401000.\r\n");
    EXPECT_EQ(Bytes(0x401000, 4), (std::vector<uint8_t>{1, 2, 0xCC, 4}));
    ASSERT_EQ(session.breakpointList.size(), 1u);
    EXPECT_EQ(session.breakpointList.front().savedByte, 3);
    EXPECT_EQ(Run("F 401000 8 90"), "8 bytes written at 00401000.\r\n");
    EXPECT_EQ(Bytes(0x401000, 4), (std::vector<uint8_t>{0x90, 0x90, 0xCC, 0x90}));
    EXPECT_EQ(session.breakpointList.front().savedByte, 0x90);
    // D shows the saved byte; BPC puts it back.
    EXPECT_EQ(Run("bpc 1"), "Clear the 1 Ordinary breakpoint.\r\n");
    EXPECT_EQ(Bytes(0x401002, 1), (std::vector<uint8_t>{0x90}));
}

TEST_F(EditingTest, ABreakpointLiftedForAStepTakesTheByteInMemoryToo) {
    EXPECT_EQ(Run("bp 401002"), "***Set Ordinary breakpoint(INT3) success!***\r\n");
    // As the INT3 handler leaves a permanent breakpoint at its hit: the byte back, armed after
    // the next step.
    platform.Poke(0x401002, {0x55});
    // These two fields mark the breakpoint as out of memory until the next step has ended. In that
    // state the new byte must go to both places: to memory, because the lifted instruction is
    // about to run, and to savedByte, because that is what a later removal puts back.
    session.Step().int3RearmPending = 1;
    session.Step().rearmBreakpointId = session.breakpointList.front().id;
    EXPECT_EQ(Run("E 401002 C3"), "1 bytes written at 00401002.\r\n");
    EXPECT_EQ(Bytes(0x401002, 1), (std::vector<uint8_t>{0xC3}));
    EXPECT_EQ(session.breakpointList.front().savedByte, 0xC3);
}

TEST_F(EditingTest, FFillsARange) {
    // The length is hexadecimal: 0x1800 is 6144 bytes, so the fill ends at 4047FF and the byte at
    // 404800 is still 0.
    EXPECT_EQ(Run("f 403000 1800 AB"), "6144 bytes written at 00403000.\r\n");
    EXPECT_EQ(Bytes(0x403000, 1), (std::vector<uint8_t>{0xAB}));
    EXPECT_EQ(Bytes(0x4047FF, 2), (std::vector<uint8_t>{0xAB, 0}));
    // Of the 16 bytes asked for, only those at 404FFE and 404FFF fit before the region ends at
    // 405000. The message names the first address that could not be written, not the start of the
    // range.
    EXPECT_EQ(Run("F 404FFE 10 1"), "WriteProcessMemory error at 00405000!\r\n")
        << "the bytes up to the end of the region are written";
    EXPECT_EQ(Bytes(0x404FFE, 2), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(Run("F 403000 0 1"), "Need valid length!\r\n");
    EXPECT_EQ(Run("F 403000 x 1"), "Need valid length!\r\n");
    EXPECT_EQ(Run("F 403000 4"), "Need valid byte!\r\n");
    EXPECT_EQ(Run("F 403000 4 100"), "Need valid byte!\r\n");
}

TEST_F(EditingTest, RSetsRegistersAndFlags) {
    session.context.Eax = 1;
    session.context.Esp = 0x403100;
    session.context.EFlags = 0x202;
    // EAX=ESP+4 is an expression over the current registers: 403100 + 4 = 403104. The flags start
    // at 0x202; ZF adds 0x40, CF adds 1 and IF=0 takes away 0x200, which leaves 0x43.
    const std::string shown = Run("r EAX=ESP+4 ebx=12 ZF=1 CF=1 IF=0");
    EXPECT_EQ(session.context.Eax, 0x403104u);
    EXPECT_EQ(session.context.Ebx, 0x12u);
    EXPECT_EQ(session.context.EFlags, 0x43u);
    EXPECT_EQ(Thread().Eax, 0x403104u) << "written back to the thread";
    EXPECT_EQ(Thread().EFlags, 0x43u);
    EXPECT_NE(shown.find("EAX=00403104 EBX=00000012"), std::string::npos) << shown;

    struct Case {
        const char* line;
        const char* output;
    };
    // Where a valid EAX=2 comes first, it must not take effect: the whole line is checked before
    // anything is set, so EAX keeps the 403104 of the line above.
    const Case refused[] = {
        {"R EAX=2 CS=1", "CS is read-only!\r\n"},
        {"R EAX=2 ZF=2", "A flag is 0 or 1: ZF=2!\r\n"},
        {"R EAX=2 XYZ=1", "Unknown register XYZ!\r\n"},
        {"R EAX=", "Invalid value  (no value)!\r\n"},
        {"R EAX=zz", "Invalid value zz (unknown name zz)!\r\n"},
        {"R EAX=2 EBX", "Need register=value: EBX!\r\n"},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(Run(c.line), c.output) << c.line;
        EXPECT_EQ(session.context.Eax, 0x403104u) << "nothing set: " << c.line;
    }
    EXPECT_EQ(Run("R foo"), "Unexpected word foo (usage: R [register=value ...])!\r\n")
        << "R without assignments takes no word";
}

// A line of a script holds more words than the seven of a record: R applies every one of its
// assignments, or none, and ES writes the line whole so that it runs again the same.
TEST_F(EditingTest, RTakesEveryAssignmentOfItsLine) {
    session.context.EFlags = 0x202;
    Run("R EAX=1 EBX=2 ECX=3 EDX=4 ESI=5 EDI=6 EBP=7 ESP=8 CF=1");
    const ThreadContext& c = Thread();
    EXPECT_EQ(std::vector<uint32_t>({c.Eax, c.Ebx, c.Ecx, c.Edx, c.Esi, c.Edi, c.Ebp, c.Esp}),
              std::vector<uint32_t>({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(c.EFlags, 0x203u);

    // The fault of the first line is in its eighth assignment, so the seven good ones before it
    // must be held back. In the second the only assignment comes last, after six plain words; it
    // still makes the line one of assignments, so a is refused for lacking a value and not as an
    // unexpected word.
    const char* refused[][2] = {
        {"R EAX=11 EBX=12 ECX=13 EDX=14 ESI=15 EDI=16 EBP=17 ZF=2", "A flag is 0 or 1: ZF=2!\r\n"},
        {"R a b c d e f EAX=11", "Need register=value: a!\r\n"},
    };
    for (const auto& [line, output] : refused) {
        EXPECT_EQ(Run(line), output) << line;
        EXPECT_EQ(session.context.Eax, 1u) << "nothing set: " << line;
        EXPECT_EQ(session.context.Ebp, 7u) << "nothing set: " << line;
    }

    platform.saveAnswers.push_back(platform.TempPath("r.scp"));
    ExportScript(session, nullptr);
    const std::string script = testing::FakePlatform::ReadFileText(platform.TempPath("r.scp"));
    // Only the first line of the script is compared: it must carry all nine assignments as they
    // were typed.
    EXPECT_EQ(script.substr(0, script.find("\r\n")),
              "R EAX=1 EBX=2 ECX=3 EDX=4 ESI=5 EDI=6 EBP=7 ESP=8 CF=1");
}

// R XMMn= writes the register into the FXSAVE image alone: the read of that state, then a write
// of it without the general registers; R then shows the SSE view.
TEST_F(EditingTest, RSetsAnXmmRegister) {
    struct Case {
        const char* line;
        std::vector<uint32_t> elements;  // element 0 first
    };
    // Floats are typed with element 3 first, so in 4,3,2,1.5 the last one, 1.5 = 3FC00000, is
    // element 0. Hexadecimal digits are one 128-bit number whose last eight digits are element 0;
    // a short one is filled with zeros on the left. The last case covers a negative zero, the
    // smallest denormal (00000001), an infinity and a hexadecimal float.
    const Case cases[] = {
        {"R XMM1=4,3,2,1.5", {0x3FC00000, 0x40000000, 0x40400000, 0x40800000}},
        {"r xmm1=40800000404000004000000012345678", {0x12345678, 0x40000000, 0x40400000, 0x40800000}},
        {"R XMM1=1ab", {0x1AB, 0, 0, 0}},
        {"R XMM1=-0,1e-45,-inf,0x1p-1", {0x3F000000, 0xFF800000, 0x00000001, 0x80000000}},
    };
    session.context.Eax = 7;
    for (const Case& c : cases) {
        Thread().Eax = 7;
        platform.calls.clear();
        const std::string shown = Run(c.line);
        std::vector<uint32_t> elements(4);
        std::memcpy(elements.data(), Thread().ExtendedRegisters + FxXmmRegisters + XmmSize, 16);
        EXPECT_EQ(elements, c.elements) << c.line;
        EXPECT_NE(shown.find("MXCSR="), std::string::npos) << c.line << "\n" << shown;
        EXPECT_EQ(shown.find("EAX="), std::string::npos) << c.line;
        // The list is compared whole, so an additional read or write of the context would fail the
        // case too.
        EXPECT_EQ(platform.calls, (std::vector<std::string>{"GetThreadContext 00010028",
                                                            "SetThreadContext",
                                                            "GetThreadContext 00010028"}))
            << c.line;
    }

    // With a general register in the line, both are set and both views shown.
    Run("R XMM0=1 EAX=2");
    EXPECT_EQ(Thread().Eax, 2u);
    EXPECT_EQ(Thread().ExtendedRegisters[FxXmmRegisters], 1);
    // The last case of the table left 3F000000 in element 0 of XMM1; stored low byte first, its
    // 0x3F is at offset 3. Finding it there shows that setting XMM0 did not disturb its neighbour.
    EXPECT_EQ(Thread().ExtendedRegisters[FxXmmRegisters + XmmSize + 3], 0x3F) << "XMM1 kept";
}

TEST_F(EditingTest, ABadXmmValueChangesNothing) {
    struct Case {
        const char* line;
        const char* output;
    };
    // 1e39 is beyond the largest float, about 3.4e38, and the long digit string has 33 digits, one
    // more than a register holds. The two lines that mix EAX with XMM1 put the bad value once in
    // each kind of register, since either one must stop the other.
    const Case refused[] = {
        {"R XMM1=", "Invalid value  (no value)!\r\n"},
        {"R XMM1=1,2,3", "Invalid value 1,2,3 (not four floats)!\r\n"},
        {"R XMM1=1,2,3,4,5", "Invalid value 1,2,3,4,5 (not four floats)!\r\n"},
        {"R XMM1=1,2,,4", "Invalid value 1,2,,4 (not a float: )!\r\n"},
        {"R XMM1=1,2,3,4x", "Invalid value 1,2,3,4x (not a float: 4x)!\r\n"},
        {"R XMM1=1,2,3,1e39", "Invalid value 1,2,3,1e39 (too large for a float: 1e39)!\r\n"},
        {"R XMM1=1.5", "Invalid value 1.5 (neither hexadecimal digits nor four floats)!\r\n"},
        {"R XMM1=123456789012345678901234567890123",
         "Invalid value 123456789012345678901234567890123 (more than 32 hexadecimal digits)!\r\n"},
        {"R XMM8=1", "Unknown register XMM8!\r\n"},
        {"R EAX=5 XMM1=zz", "Invalid value zz (neither hexadecimal digits nor four floats)!\r\n"},
        {"R XMM1=5 EAX=zz", "Invalid value zz (unknown name zz)!\r\n"},
    };
    session.context.Eax = 1;
    Thread().Eax = 1;
    Thread().ExtendedRegisters[FxXmmRegisters + XmmSize] = 0x42;
    for (const Case& c : refused) {
        platform.calls.clear();
        EXPECT_EQ(Run(c.line), c.output) << c.line;
        for (const std::string& call : platform.calls) {
            // The name is matched in part so that both GetThreadContext and SetThreadContext
            // count: a bad value is refused before the thread's state is even read.
            EXPECT_EQ(call.find("ThreadContext"), std::string::npos) << c.line << ": " << call;
        }
        EXPECT_EQ(Thread().ExtendedRegisters[FxXmmRegisters + XmmSize], 0x42) << c.line;
        EXPECT_EQ(Thread().Eax, 1u) << c.line;
    }

    // A state that cannot be read sets nothing, the general registers of the line included.
    platform.failGetContext = true;
    // Both values are valid here, so the failure comes from the read of the XMM state. EAX must
    // not have reached the thread by then, or half of the line would be applied.
    EXPECT_EQ(Run("R EAX=5 XMM1=0"), "GetThreadContext error!\r\n");
    EXPECT_EQ(Thread().Eax, 1u);
}

// The long value of an XMM register passes the prompt's check of words longer than a slot, and
// a later step does not put the general context's stale copy of the state back.
TEST_F(EditingTest, AnXmmWriteOutlivesTheNextContextWrite) {
    CommandRecord record{};
    const char* line = "R XMM2=00000000000000000000000000000009";
    // The word is 37 characters long, well over the limit of 20 that the refusal at the end of
    // this test names.
    ASSERT_EQ(TakeCommandLine(session, line, &record), 1u) << platform.output;
    platform.output.clear();
    ExecuteCommand(session, record, line);
    // A read, a change and a write of the general context, as around a step. The 9 in XMM2 must
    // survive that write.
    ReadContext(session);
    session.context.Eax = 3;
    WriteContext(session);
    EXPECT_EQ(Thread().ExtendedRegisters[FxXmmRegisters + 2 * XmmSize], 9);
    EXPECT_EQ(Thread().Eax, 3u);

    // Only R's: another command refuses the word as a long number, as before.
    platform.output.clear();
    CommandRecord other{};
    EXPECT_EQ(TakeCommandLine(session, "d XMM2=00000000000000000000000000000009", &other), 0u);
    EXPECT_EQ(platform.output, "Error command! One of the param's length greater than 20!\r\n");
}

}  // namespace
}  // namespace stepwise
