/*
 * Checks the expression evaluator at three depths: the parser alone over a handful of fixed names,
 * the evaluator over a faked debuggee, and the commands that take expressions as parameters. Most
 * tests walk a table of texts and compare the value or the exact error message. The fixtures build
 * on each other: SymbolTest lays out modules, a stack and registers, and OwnNameTest adds a
 * further module and the program's own symbols on top. Command tests send a line through
 * TakeCommandLine and then ExecuteCommand, the order the prompt needs, and collect the printed
 * text with TakeOutput between steps so that each expectation sees only its own output.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../naming/fixture.h"
#include "exception_events.h"
#include "breakpoints/breakpoints.h"
#include "commands/commands.h"
#include "commands/handlers.h"
#include "commands/words.h"
#include "expressions/expressions.h"

namespace stepwise {
namespace {

// Names with fixed meanings: EAX = 10, ESP = 1000, module K at 70000000 exporting F at
// 70001234, and memory of words at 1000 (2000) and 2000 (401000).
class FixedNames final : public ExpressionNames {
public:
    // Only these spellings are known, and value stays untouched on a miss. EBX therefore counts as
    // no register, which the "unknown name EBX" case relies on.
    bool Register(std::string_view name, uint32_t& value) override {
        if (name == "EAX" || name == "eax") value = 0x10;
        else if (name == "ESP") value = 0x1000;
        else return false;
        return true;
    }
    bool Module(std::string_view name, uint32_t& base) override {
        if (name != "K") return false;
        base = 0x70000000;
        return true;
    }
    // The module part is ignored, so F would be found under any module name: the case Q.F gives
    // its error only because Module refuses Q. The error string is left empty on a miss, so the
    // text "unknown function K.G" has to come from the parser.
    bool Export(std::string_view, std::string_view function, uint32_t& address,
                std::string&) override {
        if (function != "F") return false;
        address = 0x70001234;
        return true;
    }
    // The two words form a chain for nested brackets: [ESP] reads 1000 and gives 2000, [[ESP]]
    // reads 2000 and gives 401000, and a third read fails. Only the exact addresses match, so [10]
    // is unreadable.
    bool ReadDword(uint32_t address, uint32_t& value) override {
        const std::map<uint32_t, uint32_t> memory = {{0x1000, 0x2000}, {0x2000, 0x401000}};
        const auto found = memory.find(address);
        if (found == memory.end()) return false;
        value = found->second;
        return true;
    }
};

// One row of a table. The value counts only where ok is true and the error only where it is false;
// in a row that succeeds, the error field is free to hold a remark on what the row shows, such as
// "arithmetic wraps", and is not compared.
struct Case {
    const char* text;
    bool ok;
    uint32_t value;
    const char* error;
};

// Each text parsed over the fixed names: its value, or its error.
template <std::size_t N>
void ExpectParses(const Case (&cases)[N]) {
    FixedNames names;
    for (const Case& c : cases) {
        // Value and error start afresh for each row, so a result left from the row before cannot
        // make this one pass.
        uint32_t value = 0;
        std::string error;
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed
        // text tells which row it was.
        EXPECT_EQ(ParseExpression(c.text, names, value, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
}

TEST(ExpressionParser, EvaluatesNumbersNamesMemoryAndArithmetic) {
    // Numbers are hexadecimal without a prefix: eax*4+ESP is 10*4+1000 = 1040, and ESP+EAX*2-8 is
    // 1000+20-8 = 1018. Eight digits are the most a number may have; the ninth is an error here,
    // not a cut to 32 bits.
    const Case cases[] = {
        {"401000", true, 0x401000, ""},
        {"401000+10", true, 0x401010, ""},
        {"401000-1", true, 0x400FFF, ""},
        {"EAX", true, 0x10, ""},
        {"eax*4+ESP", true, 0x1040, ""},
        {"ESP+EAX*2-8", true, 0x1018, ""},
        {"-1", true, 0xFFFFFFFF, ""},
        {"0-1", true, 0xFFFFFFFF, "arithmetic wraps"},
        {"(EAX+2)*2", true, 0x24, ""},
        {"[ESP]", true, 0x2000, ""},
        {"[[ESP]]+4", true, 0x401004, ""},
        {" [ ESP ] ", true, 0x2000, "blanks between terms"},
        {"K", true, 0x70000000, ""},
        {"K+10", true, 0x70000010, ""},
        {"K.F", true, 0x70001234, ""},
        {"K.F+2", true, 0x70001236, ""},
        {"FFFFFFFF", true, 0xFFFFFFFF, ""},
        {"", false, 0, "missing term at the end"},
        {"123456789", false, 0, "number too long: 123456789"},
        {"EAX+", false, 0, "missing term at the end"},
        {"[ESP", false, 0, "missing ]"},
        {"(1", false, 0, "missing )"},
        {"[10]", false, 0, "unreadable memory at 00000010"},
        {"EBX", false, 0, "unknown name EBX"},
        {"Q.F", false, 0, "unknown module Q"},
        {"K.G", false, 0, "unknown function K.G"},
        {"K.", false, 0, "unknown name K."},
        {"1)", false, 0, "unexpected )"},
        {"1 2", false, 0, "unexpected 2"},
        {"EAX=1", false, 0, "unexpected ="},
    };
    ExpectParses(cases);
}

// C's operators with C's precedence and associativity, unsigned, a comparison or a logical
// operator giving 1 or 0.
TEST(ExpressionParser, ComparisonsLogicAndBitsBindAsInC) {
    // Worked rows: 1|2^3&6 takes 3&6 = 2, then 2^2 = 0, then 1|0 = 1, where plain left to right
    // would give 0. 1<<4+1 is 1<<5 = 20, not 11. In 1<<20 the count is hexadecimal, so it is a
    // shift by 32, which gives 0 here although C leaves it undefined. 2==2==2 compares 1 with 2.
    // The skipped side of && or || is not read from memory, but its syntax still counts: 0&&(1 is
    // refused.
    const Case cases[] = {
        {"1+2*3==7", true, 1, ""},
        {"EAX==10", true, 1, ""},
        {"EAX!=10", true, 0, ""},
        {"1<2", true, 1, ""},
        {"2<=2", true, 1, ""},
        {"3>4", true, 0, ""},
        {"4>=5", true, 0, ""},
        {"FFFFFFFF>1", true, 1, "unsigned"},
        {"-1<0", true, 0, "unsigned"},
        {"1|2^3&6", true, 1, "& before ^ before |"},
        {"6&3==3", true, 0, "== before &"},
        {"1<<4+1", true, 0x20, "+ before <<"},
        {"100>>4", true, 0x10, ""},
        {"1<<20", true, 0, "a shift by 32 or more"},
        {"1<2<<3", true, 1, "<< before <"},
        {"1||0&&0", true, 1, "&& before ||"},
        {"0&&[10]||1", true, 1, "the right side of && is not read where the left is 0"},
        {"1||[10]", true, 1, ""},
        {"1&&[10]", false, 0, "unreadable memory at 00000010"},
        {"0&&(1", false, 0, "missing )"},
        {"2==2==2", true, 0, "left to right"},
        {"10-4-2", true, 10, "left to right"},
        {"!0", true, 1, ""},
        {"!EAX", true, 0, ""},
        {"!!5", true, 1, ""},
        {"~0", true, 0xFFFFFFFF, ""},
        {"-~0", true, 1, ""},
        {"~-1+!0*2", true, 2, ""},
        {"[ESP]==2000 && EAX < 11", true, 1, ""},
        {"(1||0)+1", true, 2, ""},
        {"EAX|", false, 0, "missing term at the end"},
        {"1===1", false, 0, "unexpected ="},
        {"1<>2", false, 0, "unexpected >"},
        {"1 = 1", false, 0, "unexpected ="},
    };
    ExpectParses(cases);
}

// Each recursion of the parser has its limit and its own message; far past it (200,000 signs)
// the parser neither recurses nor overflows its stack.
TEST(ExpressionParser, NestingAndSignsAreBounded) {
    // A text at the edge of a limit, the one just past it, and the message the second must give.
    // An empty allowed text means that the row has only a refusal to check.
    struct Limit {
        std::string allowed;
        std::string refused;
        const char* error;
    };
    // Builds ESP inside the given number of bracket pairs, so a depth of 2 with round brackets is
    // ((ESP)).
    auto nested = [](int depth, char open, char close) {
        return std::string(depth, open) + "ESP" + std::string(depth, close);
    };
    // The second row puts one square pair around MaxExpressionDepth - 2 round ones, the same total
    // as the first, which shows that both kinds share one limit. Its inner pairs are round because
    // every square pair reads memory, and the fixed words end after two reads. The last row mixes
    // ! and ~, which count against the same limit as + and -.
    const Limit limits[] = {
        {nested(MaxExpressionDepth - 1, '(', ')'), nested(MaxExpressionDepth, '(', ')'),
         "brackets nested more than 32 deep"},
        {"[" + nested(MaxExpressionDepth - 2, '(', ')') + "]",
         nested(MaxExpressionDepth, '[', ']'), "brackets nested more than 32 deep"},
        {std::string(MaxExpressionSigns, '-') + "1", std::string(MaxExpressionSigns + 1, '-') + "1",
         "more than 32 signs in a row"},
        {"", std::string(200000, '-') + "1", "more than 32 signs in a row"},
        {"", "(" + std::string(200000, '+') + "1)", "more than 32 signs in a row"},
        {std::string(MaxExpressionSigns, '!') + "1", std::string(MaxExpressionSigns + 1, '~') + "1",
         "more than 32 signs in a row"},
    };
    FixedNames names;
    for (const Limit& limit : limits) {
        uint32_t value = 0;
        std::string error;
        // An empty text is skipped rather than parsed, since an empty expression is itself an
        // error.
        if (!limit.allowed.empty()) {
            EXPECT_TRUE(ParseExpression(limit.allowed, names, value, error)) << error;
        }
        EXPECT_FALSE(ParseExpression(limit.refused, names, value, error));
        EXPECT_EQ(error, limit.error);
    }
    uint32_t value = 0;
    std::string error;
    // Signs within the limit still work out: --1 is 1, -+-2 is 2, and 2*-3 is -6, so the sum is
    // -5, or FFFFFFFB in 32 bits.
    ASSERT_TRUE(ParseExpression("--1+-+-2*-3", names, value, error)) << error;
    EXPECT_EQ(value, 0xFFFFFFFBu) << "an even run of minus signs keeps the sign";
}

// A debuggee with KERNEL32.dll at 7B000000 (GetTickCount at +2000, ExitProcess at +3000, an
// unnamed export of ordinal 7 at +4000 and a forwarder to NTDLL.RtlGetTick) and NTDLL.dll at
// 7C000000 (RtlGetTick at +1500); code of the program at 401000 and a stack at 60F000.
struct SymbolTest : NamingTest {
    SymbolTest() {
        ExportImage kernel;
        // The entries are RVAs in ordinal order starting at 1, so 4000 at index 2 is #3 and can be
        // reached by ordinal only. The 0 at index 3 holds the place of the forwarder, which is
        // written into the table below.
        kernel.functions = {0x2000, 0x3000, 0x4000, 0};
        kernel.names = {{"ExitProcess", 1}, {"GetTickCount", 0}, {"ForwardedTick", 3}};
        LayOut(0x7B000000, kernel);
        // The forwarder's RVA points at its text inside the export data.
        const uint32_t forwarderText = 0x1F00;
        PutText(0x7B000000 + forwarderText, "NTDLL.RtlGetTick");
        // Index 3 of a table of 4-byte entries is at offset 12. The write has to come after
        // LayOut, which puts the table itself into memory.
        Put32(0x7B000000 + kernel.functionTableRva + 12, forwarderText);
        // In the PE headers this field is the size of the export directory. An export whose RVA
        // lies inside the directory is a forwarder, not code; with a size of 1000 the range takes
        // in 1F00 but still ends before the real functions at 2000 and above.
        Put32(0x7B000000 + ImageHeaderOffset + 0x7C, 0x1000);
        ExportImage ntdll;
        ntdll.moduleName = "ntdll.dll";
        ntdll.functions = {0x1500};
        ntdll.names = {{"RtlGetTick", 0}};
        LayOut(0x7C000000, ntdll);
        platform.AddRegion(0x400000, 0x1000, PAGE_READONLY);
        platform.AddRegion(0x401000, 0x1000, PAGE_EXECUTE_READ);
        platform.AddRegion(0x60F000, 0x1000, PAGE_READWRITE);
        AddModule(0x400000, 0x3000, "stops.exe");
        AddModule(0x7B000000, 0x10000, "KERNEL32.dll");
        AddModule(0x7C000000, 0x10000, "ntdll.dll");
        // Register names are answered from the session's context, so setting it is enough for
        // evaluation. Tests that run commands on the thread's own registers also have to open the
        // thread and copy this context to the platform.
        session.context.Esp = 0x60FF30;
        session.context.Eip = 0x401005;
        session.context.Eax = 0x10;
        // This is the word at ESP+4, so [ESP+4] gives 401020, an address in the program's code.
        Put32(0x60FF34, 0x401020);
    }

    // Evaluates a text that is expected to succeed. A failure is recorded together with the
    // evaluator's reason and 0 is returned, so the caller's comparison runs as well; ASSERT cannot
    // be used in a function that returns a value.
    uint32_t Value(const char* text) {
        uint32_t value = 0;
        std::string error;
        EXPECT_TRUE(EvaluateExpression(session, text, value, error)) << text << ": " << error;
        return value;
    }
};

TEST_F(SymbolTest, NamesOfTheDebuggee) {
    EXPECT_EQ(Value("KERNEL32.GetTickCount"), 0x7B002000u);
    EXPECT_EQ(Value("kernel32.ExitProcess+1"), 0x7B003001u) << "the module in any case";
    EXPECT_EQ(Value("KERNEL32.dll+10"), 0x7B000010u) << "the module with its extension";
    EXPECT_EQ(Value("KERNEL32.#3"), 0x7B004000u) << "an ordinal, Base 1";
    EXPECT_EQ(Value("KERNEL32.ForwardedTick"), 0x7C001500u) << "a forwarder followed";
    EXPECT_EQ(Value("KERNEL32.dll.GetTickCount"), 0x7B002000u) << "the module with its extension";
    EXPECT_EQ(Value("ntdll.DLL.#1"), 0x7C001500u);
    EXPECT_EQ(Value("stops+1000"), 0x401000u);
    EXPECT_EQ(Value("EIP"), 0x401005u);
    EXPECT_EQ(Value("ESP+4"), 0x60FF34u);
    EXPECT_EQ(Value("[ESP+4]"), 0x401020u);
    uint32_t value = 0;
    std::string error;
    EXPECT_FALSE(EvaluateExpression(session, "KERNEL32.GetTickCont", value, error));
    EXPECT_EQ(error, "unknown function KERNEL32.GetTickCont");
    EXPECT_FALSE(EvaluateExpression(session, "KERNEL32.getTickCount", value, error))
        << "function names are exact";
    // Ordinals run from the base to base + count - 1, here 1 to 4. For an unknown module the
    // message leaves out the extension: MSVCRT.DLL.printf reports MSVCRT.
    const Case misses[] = {
        {"KERNEL32.#9", false, 0, "ordinal 9 out of range 1 to 4"},
        {"KERNEL32.#x", false, 0, "unknown function KERNEL32.#x"},
        {"KERNEL32.dll.Nothing", false, 0, "unknown function KERNEL32.dll.Nothing"},
        {"MSVCRT.DLL.printf", false, 0, "unknown module MSVCRT"},
        {"none.#1", false, 0, "ordinal 1 out of range: no ordinals"},
    };
    // A module without functions and with base 0 is the edge of the range message: base + count -
    // 1 would wrap below 0, so the error has to say that there are no ordinals instead of printing
    // a range.
    ExportImage none;
    none.moduleName = "none.dll";
    none.ordinalBase = 0;
    LayOut(0x7D000000, none);
    AddModule(0x7D000000, 0x10000, "none.dll");
    for (const Case& c : misses) {
        EXPECT_FALSE(EvaluateExpression(session, c.text, value, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // A forwarder that names itself is followed a few times, then given up with its reason.
    PutText(0x7B000000 + 0x1F00, "KERNEL32.ForwardedTick");
    EXPECT_FALSE(EvaluateExpression(session, "KERNEL32.ForwardedTick", value, error));
    EXPECT_EQ(error, "more than 4 forwarders in a row");
    EXPECT_EQ(TakeOutput(), "") << "evaluation is quiet";
}

TEST_F(SymbolTest, MemoryUnderABreakpointOfOursReadsAsItsSavedByte) {
    platform.Poke(0x401000, {0xCC, 0x22, 0x33, 0x44});
    // The last field is the byte that the INT3 replaced. Memory holds CC 22 33 44; with 11 put
    // back in place of CC, the little-endian word is 44332211. Without that, an expression would
    // see the debugger's own patch.
    session.breakpointList.push_back({Int3Breakpoint, 1, 0x401000, 0, 0, 0, 0x11});
    EXPECT_EQ(Value("[401000]"), 0x44332211u);
}

TEST_F(SymbolTest, AModuleLoadedLaterIsFoundByABuildOfTheList) {
    // Evaluating a module name first makes sure the lookup has already worked once before late.dll
    // exists. Otherwise the test could not tell a refreshed module list from one built for the
    // first time.
    EXPECT_EQ(Value("KERNEL32"), 0x7B000000u);
    platform.AddRegion(0x10000000, 0x1000, PAGE_READONLY);
    AddModule(0x10000000, 0x1000, "late.dll");
    EXPECT_EQ(Value("late+8"), 0x10000008u);
}

TEST_F(SymbolTest, AddressParametersOfTheFirstNineteenCommands) {
    // Both zeros serve rows of the table: EBX, and [ESP+8], which reads 60FF30 + 8 = 60FF38.
    session.context.Ebx = 0;
    Put32(0x60FF38, 0);
    // Hides the outer Case. Here given is what ParseAddress returns, and the address is compared
    // in every row, also where none was given.
    struct Case {
        const char* word;
        bool given;
        uint32_t address;
        const char* output;
    };
    // A plain number keeps its low 32 bits: 123456789 becomes 23456789, and 100000000 becomes 0,
    // which counts as no address. A false return covers two situations that only the output tells
    // apart: nothing given, which is silent, and a bad word, which prints the message.
    const Case cases[] = {
        {"401000", true, 0x401000, ""},
        {"123456789", true, 0x23456789, ""},  // a number as ParseHex reads it
        {"KERNEL32.GetTickCount", true, 0x7B002000, ""},
        // None given: the command goes on from its last place.
        {"", false, 0, ""},
        {"0", false, 0, ""},
        {"00000000", false, 0, ""},
        {"100000000", false, 0, ""},  // the plain number 0 as ParseHex reads it
        {"xyz", false, 0, "Invoid hex value!\r\n"},
        {"0x401000", true, 0x401000, ""},
        {"0x40100g", false, 0, "Invoid hex value!\r\n"},
        {"KERNEL32.Nothing", false, 0, "Invoid hex value!\r\n"},
        {"12+zz", false, 0, "Invoid hex value!\r\n"},
        {"[10]", false, 0, "Invoid hex value!\r\n"},
        // An expression whose value is 0 is the address 0 (a null pointer to look at).
        {"EBX", true, 0, ""},
        {"[ESP+8]", true, 0, ""},
        {"4-4", true, 0, ""},
        {"(0)", true, 0, ""},
    };
    for (const Case& c : cases) {
        // Starts with a value that no row expects, so the rows with address 0 prove that
        // ParseAddress writes the 0 itself when it returns false.
        uint32_t address = 0xCCCCCCCC;
        EXPECT_EQ(ParseAddress(session, c.word, address), c.given) << c.word;
        EXPECT_EQ(address, c.address) << c.word;
        EXPECT_EQ(TakeOutput(), c.output) << c.word;
    }
    uint32_t value = 0;
    // ReadAddress is the stricter of the two: it prints the evaluator's reason with the word, and
    // a missing word is an error instead of a request to go on from the last place.
    EXPECT_FALSE(ReadAddress(session, "KERNEL32.Nothing", value));
    EXPECT_EQ(TakeOutput(), "Invalid address KERNEL32.Nothing (unknown function KERNEL32.Nothing)!\r\n");
    EXPECT_FALSE(ReadAddress(session, "", value));
    EXPECT_EQ(TakeOutput(), "Need valid parameter!\r\n");
}

TEST_F(SymbolTest, TheViewsAndTheBreakpointCommandsTakeExpressions) {
    platform.AddRegion(0x7B000000 + 0x10000, 0x1000, PAGE_READWRITE);
    // BH writes debug registers, so it needs an open thread. The thread gets the session's
    // registers, so that both hold the same state before the first command.
    session.threadHandle = platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, 0x20);
    platform.Thread(0x20) = session.context;
    session.nextBreakpointId = 1;
    // The whole line goes to ExecuteCommand beside the record, because a slot of the record holds
    // only 20 characters and KERNEL32.GetTickCount+4 is longer. The lambda returns nothing, which
    // is what allows ASSERT_EQ inside it.
    auto run = [&](const char* line) {
        CommandRecord record{};
        ASSERT_EQ(TakeCommandLine(session, line, &record), 1u) << line;
        ExecuteCommand(session, record, line);
    };
    run("u KERNEL32.GetTickCount+4");
    EXPECT_EQ(TakeOutput().substr(0, 8), "7B002004");
    run("d esp");
    // D shows 80 hexadecimal bytes and leaves the dump address behind them: from 60FF30 it goes on
    // at 60FFB0.
    EXPECT_EQ(session.dumpAddress, 0x60FF30u + 0x80) << "the dump went on past ESP";
    run("bh kernel32.ExitProcess execute");
    EXPECT_EQ(platform.Thread(0x20).Dr0, 0x7B003000u);
    TakeOutput();
    run("bm [ESP+4] write 4");
    EXPECT_EQ(TakeOutput(), "***Set Memory breakpoint success!***\r\n");
    // One entry after both BH and BM: the hardware breakpoint is held in the debug registers and
    // does not appear in this list.
    ASSERT_EQ(session.breakpointList.size(), 1u);
    EXPECT_EQ(session.breakpointList.front().address, 0x401020u);
}

// With EBX holding 0, D EBX is the null pointer: the read error, as for any unreadable address;
// the plain number 0 goes on from the last place, as a missing address does.
TEST_F(SymbolTest, AnExpressionWhoseValueIs0IsTheAddress0) {
    session.threadHandle = platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, 0x20);
    session.context.Ebx = 0;
    platform.Thread(0x20) = session.context;
    session.nextBreakpointId = 1;
    // Gives D a place to go on from. After the failed D EBX, the plain D 0 below shows 00401000.
    session.lastInt3Address = 0x401000;
    auto run = [&](const char* line) {
        CommandRecord record{};
        EXPECT_EQ(TakeCommandLine(session, line, &record), 1u) << line;
        testing::CarriedOut(session, ExecuteCommand(session, record, line));  // as at the prompt
        return TakeOutput();
    };
    const std::string separator = std::string(77, '-') + "\r\n";
    const std::string readError = "ReadProcessMemory error!\r\n";
    EXPECT_EQ(run("d ebx"), separator + readError);
    // The separator line comes first in the output, so the address of the first dump line starts
    // right behind it.
    EXPECT_EQ(run("d 0").substr(separator.size(), 8), "00401000");
    EXPECT_EQ(run("d ebx-ebx"), separator + readError);
    // U tries eight lines and reports the error for each, while D above gives up after one.
    std::string eight;
    for (int line = 0; line < 8; ++line) eight += readError;
    EXPECT_EQ(run("u ebx"), eight);
    EXPECT_EQ(session.listingAddress, 0u);
    EXPECT_EQ(run("u 0"), eight) << "U 0 goes on where U stands";
    EXPECT_EQ(run("u 401000").substr(0, 8), "00401000");
    const std::string noBreakpoint = "ReadProcessMemory error! may be is not a valid memory address!\r\n";
    EXPECT_EQ(run("bp ebx"), noBreakpoint);
    // The plain 0 counts as a missing parameter, so BP asks for one, whereas BP EBX above really
    // tried address 0 and failed to read it.
    EXPECT_EQ(run("bp 0"), "Need valid parameter!\r\n");
    EXPECT_EQ(run("g ebx"), noBreakpoint) << "G runs on without its breakpoint";
    EXPECT_EQ(run("g 0"), "");
    EXPECT_EQ(run("bh ebx write 4"), "***Set Hard breakpoint success!***\r\n");
    EXPECT_EQ(platform.Thread(0x20).Dr0, 0u);
    // Dr0 holding 0 looks the same as an unused register. Only the enable bit in Dr7 shows that
    // the breakpoint was set.
    EXPECT_EQ(platform.Thread(0x20).Dr7 & 1u, 1u) << "a write to address 0 is watched";
    EXPECT_TRUE(session.breakpointList.empty() ||
                session.breakpointList.front().kind != Int3Breakpoint);
}

TEST_F(SymbolTest, ALongParameterWordIsTakenWhenItIsAnExpression) {
    session.nextBreakpointId = 1;  // the entry breakpoint had ID 0
    CommandRecord record{};
    const char* line = "bp KERNEL32.GetTickCount once";
    ASSERT_EQ(TakeCommandLine(session, line, &record), 1u);
    // The slot is filled to its last character with no terminating zero, so the string is built
    // with an explicit size. The 21st character, the final t, is missing, and the address set
    // below can be right only if the word is read from the line.
    EXPECT_EQ(std::string(record.slot[1], CommandSlotSize), "KERNEL32.GetTickCoun");
    EXPECT_EQ(SlotText(record.slot[2]), "once");
    ExecuteCommand(session, record, line);
    EXPECT_EQ(TakeOutput(), "***Set Ordinary breakpoint(INT3) success!***\r\n");
    ASSERT_EQ(session.breakpointList.size(), 1u);
    EXPECT_EQ(session.breakpointList.front().address, 0x7B002000u);
    EXPECT_EQ(session.commandHistory.back().line, line);
    // The history writes it whole, and the commands of the first nineteen as before.
    const char* plain = "d  401000";
    // The record is cleared so that the words of the longer line before do not stay in slots that
    // this line leaves empty.
    record = CommandRecord{};
    ASSERT_EQ(TakeCommandLine(session, plain, &record), 1u);
    ExecuteCommand(session, record, plain);
    TakeOutput();
    platform.saveAnswers.push_back(platform.TempPath("run.scp"));
    ExportScript(session, nullptr);
    // The first line is written with its long word whole. The second is not the typed text: its
    // double blank after d has become one, and two blanks stand at its end.
    EXPECT_EQ(testing::FakePlatform::ReadFileText(platform.TempPath("run.scp")),
              "bp KERNEL32.GetTickCount once\r\nd 401000  \r\n");

    // Any other longer word refuses the line: a plain number or a command word as before, an
    // expression with why it has no value.
    const std::string tooLong = "Error command! One of the param's length greater than 20!\r\n";
    // These are 67 characters, and the message quotes a long word only up to 40 of them followed
    // by dots: 33 opening brackets, the 1 and 6 closing ones.
    const std::string deep = std::string(33, '(') + "1" + std::string(33, ')');
    const std::string signs = "d " + std::string(200000, '-') + "1";
    const std::string forty(40, '-');
    struct Refused {
        std::string line;
        std::string output;
    };
    // The ordinal 4294967297 is 2 to the power 32 plus 1. Cut to 32 bits it would be 1 and name a
    // real export, so it has to be refused and quoted in full.
    const Refused refused[] = {
        {"bp aaaaaaaaaaaaaaaaaaaaa", tooLong},
        {"KERNEL32.GetTickCount", tooLong},
        {"r eax=123456789abcdef01", tooLong},
        {"bp KERNEL32.GetTickCountX",
         "Invalid address KERNEL32.GetTickCountX (unknown function KERNEL32.GetTickCountX)!\r\n"},
        {"d " + deep, "Invalid address " + std::string(33, '(') + "1" + std::string(6, ')') +
                          "... (brackets nested more than 32 deep)!\r\n"},
        {signs, "Invalid address " + forty + "... (more than 32 signs in a row)!\r\n"},
        {"r EAX=KERNEL32.#4294967297",
         "Invalid value KERNEL32.#4294967297 (ordinal 4294967297 out of range 1 to 4)!\r\n"},
        {"u KERNEL32.#00+10000000", "Invalid address KERNEL32.#00+10000000 (ordinal 00 out "
                                    "of range 1 to 4)!\r\n"},
        {"g ntdll.RtlGetTickCount", "Invalid address ntdll.RtlGetTickCount (unknown function "
                                    "ntdll.RtlGetTickCount)!\r\n"},
        {"g MSVCRT.DLL.printf+100", "Invalid address MSVCRT.DLL.printf+100 (unknown module "
                                    "MSVCRT)!\r\n"},
    };
    for (const Refused& c : refused) {
        CommandRecord other{};
        // A return of 0 means that the line was refused, so it is never executed. Only 40
        // characters go into a failure's message because one of the lines has over 200,000.
        EXPECT_EQ(TakeCommandLine(session, c.line.c_str(), &other), 0u) << c.line.substr(0, 40);
        EXPECT_EQ(TakeOutput(), c.output) << c.line.substr(0, 40);
    }
}

// The debuggee of SymbolTest with the program's own names for stops.exe (inner, a function
// named like a number, a global, a line table) and kernelbase.dll at 7D000000, which exports
// GetTickCount too and forwards RtlGetTick to NTDLL as KERNEL32 does.
struct OwnNameTest : SymbolTest {
    OwnNameTest() {
        ExportImage kernelbase;
        kernelbase.moduleName = "kernelbase.dll";
        // GetTickCount is at 7D002500 here and at 7B002000 in KERNEL32, which makes the bare name
        // ambiguous. RtlGetTick leads to the address in ntdll, so that bare name stays unique
        // although two modules export it.
        kernelbase.functions = {0x2500, 0};
        kernelbase.names = {{"GetTickCount", 0}, {"RtlGetTick", 1}};
        LayOut(0x7D000000, kernelbase);
        PutText(0x7D000000 + 0x1F00, "NTDLL.RtlGetTick");
        // Offset 4 is the entry at index 1, left 0 above. As for KERNEL32, the text's RVA and the
        // larger directory size together make it a forwarder.
        Put32(0x7D000000 + kernelbase.functionTableRva + 4, 0x1F00);
        Put32(0x7D000000 + ImageHeaderOffset + 0x7C, 0x1000);
        AddModule(0x7D000000, 0x10000, "kernelbase.dll");

        LoadedSymbols& own = AddLoadedSymbols(0x400000, 0x3000, "stops");
        // Positions are relative to the module's base 400000: inner covers 401000 up to 401020.
        // The name add below is made of hexadecimal digits on purpose, so that a test can tell the
        // number ADD from the function.
        own.symbols.AddSymbol({0x1000, 0x20, symbols::SymbolKind::Function, "inner"});
        own.symbols.AddSymbol({0x1040, 0x10, symbols::SymbolKind::Function, "add"});
        own.symbols.AddSymbol({0x1060, 0x10, symbols::SymbolKind::Function, "ns::Counter::Add"});
        own.symbols.AddSymbol({0x2000, 4, symbols::SymbolKind::Data, "counter"});
        const uint32_t file = own.symbols.AddFile("C:\\src\\stops.c");
        own.symbols.AddLine({0x1000, 8, file});
        own.symbols.AddLine({0x1008, 10, file});
        own.symbols.AddLine({0x1050, 0, file});
        own.symbols.Finish();
    }
};

TEST_F(OwnNameTest, OwnNamesModuleFunctionsLinesAndPrefixedNumbers) {
    // The number after FILE: is decimal, unlike all others: stops.c:10 is the tenth line, at
    // 401008. A line without an entry is an error, not the nearest one. The row with the global
    // works out as 402000-402000+60FF30+4 = 60FF34, whose word is 401020. A function in several
    // modules is refused with their names, since no one address would be right.
    const Case cases[] = {
        {"inner", true, 0x401000, ""},
        {"inner+4", true, 0x401004, ""},
        {"stops!inner", true, 0x401000, ""},
        {"STOPS.EXE!inner", true, 0x401000, "the module by its file name, in any case"},
        {"stops.inner", true, 0x401000, "MODULE.function: an own symbol after the exports"},
        {"[stops!counter-402000+ESP+4]", true, 0x401020, ""},
        {"add", true, 0xADD, "a word of hexadecimal digits stays a number"},
        {"stops!add", true, 0x401040, ""},
        {"ns::Counter::Add+2", true, 0x401062, "a C++ name with its scopes"},
        {"stops!ns::Counter::Add", true, 0x401060, ""},
        {"kernel32!ExitProcess", true, 0x7B003000, "an export after the own symbols"},
        {"KERNEL32!#3", true, 0x7B004000, ""},
        {"ExitProcess", true, 0x7B003000, "a bare export found in one module"},
        {"RtlGetTick", true, 0x7C001500, "the same address from several modules is one"},
        {"stops.c:10", true, 0x401008, ""},
        {"stops.c:8+2", true, 0x401002, ""},
        {"c:\\src\\stops.c:10", true, 0x401008, "a drive before the path"},
        {"0x401000", true, 0x401000, ""},
        {"0X10+inner", true, 0x401010, ""},
        {"EAX!=10", true, 0, "!= after a name stays an operator"},
        {"inner&&!EAX", true, 0, ""},
        {"GetTickCount", false, 0, "in several modules: KERNEL32, kernelbase"},
        {"nothing", false, 0, "unknown name nothing"},
        {"stops!nothing", false, 0, "unknown function stops!nothing"},
        {"nope!inner", false, 0, "unknown module nope"},
        {"kernel32!#99", false, 0, "ordinal 99 out of range 1 to 4"},
        {"stops.c:9", false, 0, "unknown line stops.c:9"},
        {"stops.c:1234567890", false, 0, "number too long: stops.c:1234567890"},
        {"0x", false, 0, "unknown name 0x"},
        {"0x123456789", false, 0, "number too long: 0x123456789"},
        {"0x12g", false, 0, "unknown name 0x12g"},
        {"inner!", false, 0, "unexpected !"},
        {"ns::", false, 0, "unknown name ns"},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        std::string error;
        EXPECT_EQ(EvaluateExpression(session, c.text, value, error), c.ok) << c.text << ": " << error;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(error, c.error) << c.text;
        }
    }
    EXPECT_EQ(TakeOutput(), "") << "evaluation is quiet";
}

// BP and the other commands of the first nineteen read names and lines through the same
// evaluator: BP inner and BP FILE:LINE set their breakpoints there.
TEST_F(OwnNameTest, BreakpointsAtNamesAndLines) {
    // The code is filled with NOPs, so that the addresses the names and lines lead to hold
    // readable bytes.
    platform.Poke(0x401000, std::vector<uint8_t>(0x20, 0x90));
    for (const char* word : {"inner", "stops.c:10", "0x401010"}) {
        uint32_t address = 0;
        EXPECT_TRUE(ParseAddress(session, word, address)) << word;
        EXPECT_EQ(TakeOutput(), "") << word;
    }
    uint32_t address = 0;
    // The same ambiguous word goes through both readers: ParseAddress hides the reason behind its
    // general message, ReadAddress names the modules.
    EXPECT_FALSE(ParseAddress(session, "GetTickCount", address));
    EXPECT_EQ(TakeOutput(), "Invoid hex value!\r\n") << "the old message of the nineteen";
    EXPECT_FALSE(ReadAddress(session, "GetTickCount", address));
    EXPECT_EQ(TakeOutput(), "Invalid address GetTickCount (in several modules: KERNEL32, kernelbase)!\r\n");
}


// With SYMBOLS ON the list and the hit reports name a breakpoint's address; off, as before.
TEST_F(OwnNameTest, SymbolsOnNamesTheBreakpointsInTheListAndTheHits) {
    platform.Poke(0x401000, std::vector<uint8_t>(0x20, 0x90));
    session.nextBreakpointId = 1;
    auto run = [&](const char* line) {
        CommandRecord record{};
        EXPECT_EQ(TakeCommandLine(session, line, &record), 1u) << line;
        ExecuteCommand(session, record, line);
        return TakeOutput();
    };
    const std::string off = "Only exports are named (SYMBOLS OFF).\r\n";
    EXPECT_EQ(run("symbols"), off);
    EXPECT_EQ(run("bp inner+8"), "***Set Ordinary breakpoint(INT3) success!***\r\n");
    // The line end directly after the address matters: this text is found only when no name
    // follows, so it also proves that SYMBOLS OFF leaves the list bare.
    const std::string plain = "001   INT3 breakpoint    0x00401008\r\n";
    EXPECT_NE(run("bpl").find(plain), std::string::npos);
    EXPECT_EQ(run("symbols on"), "The program's own names are shown (SYMBOLS ON).\r\n");
    EXPECT_NE(run("bpl").find("001   INT3 breakpoint    0x00401008  stops!inner+8 (stops.c:10)\r\n"),
              std::string::npos);
    ReportBreakpointHit(session, session.breakpointList.back());
    EXPECT_NE(TakeOutput().find("Ordinary breakpoint(INT3) at 0x00401008  stops!inner+8 (stops.c:10)."
                                "\r\n"),
              std::string::npos);
    // A word that is neither ON nor OFF prints only the request. The next call shows that the
    // command and its word are read in any case.
    EXPECT_EQ(run("symbols maybe"), "Need ON or OFF!\r\n");
    EXPECT_EQ(run("SYMBOLS Off"), off);
    EXPECT_NE(run("bpl").find(plain), std::string::npos);
    ReportBreakpointHit(session, session.breakpointList.back());
    EXPECT_NE(TakeOutput().find("Ordinary breakpoint(INT3) at 0x00401008.\r\n"), std::string::npos);
}

// Our own reports name the function where the program's names know it, SYMBOLS or not.
TEST_F(OwnNameTest, TheCrashReportAndTheThreadListNameTheFunction) {
    ExceptionRecord& exception = session.exceptionInfo.ExceptionRecord;
    exception.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    // An access violation carries two parameters, the kind of access and the address. Both are
    // left at 0 here, which reads as a read at address 0.
    exception.NumberParameters = 2;
    exception.ExceptionAddress = 0x40100B;
    ReportUnhandledException(session);
    EXPECT_NE(TakeOutput().find(" at 0x0040100B.\r\nIn stops!inner+B (stops.c:10).\r\n"
                                "Access violation: read at 0x00000000.\r\n"),
              std::string::npos);
    // The address of GetTickCount is known only as an export, so the report has to leave out its
    // "In" line.
    exception.ExceptionAddress = 0x7B002000;
    ReportUnhandledException(session);
    EXPECT_EQ(TakeOutput().find("\r\nIn "), std::string::npos) << "an export is not named";

    session.threads.push_back({0x20, platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, 0x20), {}, false});
    session.threads.push_back({0x24, platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, 0x24), {}, false});
    session.currentThreadId = 0x20;
    platform.Thread(0x24).Eip = 0x7B002004;
    ListThreads(session);
    const std::string line(36, '-');
    EXPECT_EQ(TakeOutput(), line + "\r\nThread ID    EIP           Current\r\n"
                            "0x00000020   0x00401005    *        stops!inner+5 (stops.c:8)\r\n"
                            "0x00000024   0x7B002004    \r\n" + line + "\r\n");
}

}  // namespace
}  // namespace stepwise
