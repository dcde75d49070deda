#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/commands.h"
#include "fixture.h"
#include "exception_events.h"
#include "output_text.h"

namespace stepwise {
namespace {

using testing::Lines;

// frames.exe at 400000 (4000 bytes, no exports) with, in its code:
//   E 401010 (RET)   G 401040: ... 401050 CALL F   H 401080 (RET)   F 401100 (PUSH EBX ...)
//   the callers at 401200: CALL H, CALL KERNEL32+2000, CALL E, CALL G, CALL EAX, each 16 apart;
// KERNEL32.dll at 7B000000; a stack at 60E000..610000, EBP holding no frame.
struct WalkTest : NamingTest {
    WalkTest() {
        ExportImage image;
        image.directoryRva = 0;
        image.imageSize = 0x4000;
        image.sections = {{0x1000, 0x1000}, {0x3000, 0x100}};
        LayOut(0x400000, image);
        ExportImage kernel;
        kernel.functions = {0x2000};
        kernel.names = {{"GetTickCount", 0}};
        LayOut(0x7B000000, kernel);
        platform.Poke(0x401010, {0xC3});
        Call(0x401050, 0x401100);
        platform.Poke(0x401080, {0xC3});
        platform.Poke(0x401100, {0x53, 0x90, 0x90, 0x5B, 0xC3});
        Call(0x401200, 0x401080);
        Call(0x401210, 0x7B002000);
        Call(0x401220, 0x401010);
        Call(0x401230, 0x401040);
        platform.Poke(0x401240, {0xFF, 0xD0});  // CALL EAX
        platform.AddRegion(0x60E000, 0x2000, PAGE_READWRITE);
        AddModule(0x400000, 0x4000, "frames.exe");
        AddModule(0x7B000000, 0x10000, "KERNEL32.dll");
        BuildModuleList(session);
        session.context.Eip = 0x401100;
        session.context.Esp = 0x60FF00;
        session.context.Ebp = 0x0BADF00D;
    }

    void Call(uint32_t at, uint32_t target) {
        platform.Poke(at, {0xE8});
        Put32(at + 1, target - (at + 5));
    }
    void Stack(uint32_t at, std::initializer_list<uint32_t> values) {
        for (const uint32_t value : values) Put32(at, value), at += 4;
    }
    // G's symbol, as the module's own symbols give it.
    void KnowG() {
        LoadedSymbols module;
        module.base = 0x400000;
        module.size = 0x4000;
        module.moduleName = "frames";
        module.symbols.AddSymbol({0x1040, 0x40, symbols::SymbolKind::Function, "G"});
        module.symbols.Finish();
        session.loadedSymbols.push_back(std::move(module));
    }
    std::string Run(const char* line) {
        CommandRecord record{};
        platform.output.clear();
        if (TakeCommandLine(session, line, &record) == 1) {
            testing::CarriedOut(session, ExecuteCommand(session, record, line));
        }
        return TakeOutput();
    }
};

// Whether the call before a return address can have made a frame of G (its place 401054, after
// the call to F): an unknown target can; a known one, through its jumps, must be G's start where
// that is known, else an address of G's module at or below the place.
TEST_F(WalkTest, ACallReachesTheFrameBelowOnlyWhereItsTargetCanHaveBeenThatFunction) {
    platform.Poke(0x401300, {0xE9});  // a thunk: JMP G
    Put32(0x401301, 0x401040 - 0x401305);
    Call(0x401310, 0x401300);
    struct Case {
        uint32_t returnAddress;
        bool withoutStart, withStart;
    };
    const Case cases[] = {
        {0x401001, false, false},  // no call before it
        {0x401205, false, false},  // H lies past the place
        {0x401215, false, false},  // another module
        {0x401225, true, false},   // E: before the place, not G's start
        {0x401235, true, true},    // G itself
        {0x401315, true, true},    // G through a thunk
        {0x401242, true, true},    // CALL EAX: not known
        {0x7B000100, false, false},
    };
    StackFrame g;
    g.registers.eip = 0x401055;
    g.found = FrameFound::Code;
    for (const bool known : {false, true}) {
        if (known) KnowG();
        for (const Case& c : cases) {
            EXPECT_EQ(CallReachesFrame(session, c.returnAddress, g), known ? c.withStart : c.withoutStart)
                << std::hex << c.returnAddress << (known ? " with G's start" : " without it");
        }
    }
}

// A stack full of stale return addresses: the scan takes only the ones whose call reaches the
// frame below, marks them, and ends where none is left.
TEST_F(WalkTest, TheScanTakesNoStaleReturnAddress) {
    KnowG();
    Stack(0x60FF00, {0x401055,                                  // F's caller, by its code
                     0x401001, 0x401205, 0x401215, 0x401225,    // stale
                     0x401235,                                  // G's caller
                     0x401242});                                // through CALL EAX
    EXPECT_EQ(Lines(Run("k")), (std::vector<std::string>{
                                   std::string(60, '-'),
                                   "Slot     Address  Name",
                                   "EIP      00401100 frames+1100",
                                   "0060FF00 00401055 frames+1055",
                                   "0060FF14 00401235 frames+1235 (scanned)",
                                   "0060FF18 00401242 frames+1242 (scanned)",
                                   "The chain of frames breaks at 0060FF18: EBP=0BADF00D is not a frame above it.",
                                   std::string(60, '-')}));
}

// The module's .eh_frame, found by its content under a long name (/4), comes before the code
// of the function being run, for K and for GU; here it says F keeps 12 bytes at 401101.
TEST_F(WalkTest, TheModulesCallFrameInformationComesFirst) {
    const uint32_t section = 0x403000;
    std::vector<uint8_t> frames = {
        0x14, 0, 0, 0, 0, 0, 0, 0, 0x01, 'z', 'R', 0, 0x01, 0x7C, 0x08, 0x01, 0x1B,
        0x0C, 0x04, 0x04, 0x88, 0x01, 0, 0,                    // CIE: CFA=ESP+4, EIP at CFA-4
        0x14, 0, 0, 0, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0,
        0x41, 0x0E, 0x0C, 0, 0, 0, 0};                         // FDE of F: +1: CFA=ESP+12
    const uint32_t start = 0x401100 - (section + 0x20);
    for (int k = 0; k < 4; ++k) frames[0x20 + k] = static_cast<uint8_t>(start >> (8 * k));
    platform.Poke(section, frames);
    PutText(0x400000 + ImageHeaderOffset + 24 + OptionalHeaderSize + 40, "/4");
    Stack(0x60FF00, {0x401235, 0x401055, 0x401225});
    session.context.Eip = 0x401101;
    const std::vector<std::string> lines = Lines(Run("k 1"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "0060FF08 00401225 frames+1225");
    Run("gu");
    ASSERT_EQ(session.breakpointList.size(), 1u);
    EXPECT_EQ(session.breakpointList.back().address, 0x401225u);
}

// Code whose symbols came from a PDB: the symbol library's walk gives G's caller where it moves
// up the stack to a return address whose call made G; a frame given back again, a caller that
// no call reaches and a return address that is not in the frame's stack are refused, and the
// scan finds the caller. F's frame asks it too and, given nothing, is found by F's code. The
// EBP chain of PDB code is held to the same call: EBP (of an outer frame) is passed over.
TEST_F(WalkTest, TheSymbolLibrarysWalkIsTakenOnlyWhereItMovesToACallOfTheFrame) {
    LoadedSymbols module;
    module.base = 0x400000;
    module.size = 0x4000;
    module.moduleName = "frames";
    module.symbols.AddSymbol({0x1040, 0x40, symbols::SymbolKind::Function, "G"});
    module.symbols.AddSymbol({0x1100, 0x10, symbols::SymbolKind::Function, "F"});
    module.symbols.source = symbols::SymbolSource::Pdb;
    module.symbols.Finish();
    session.loadedSymbols.push_back(std::move(module));
    session.context.Ebp = 0x60FF40;
    Stack(0x60FF00, {0x401055,             // F's caller, by its code
                     0x401225, 0x401235,   // stale, then G's caller
                     0x401235});           // where the walk puts it
    Stack(0x60FF40, {0, 0x401205});        // an outer EBP frame, called by H
    struct Case {
        const char* what;
        WalkRegisters caller;
        const char* line;
    };
    const Case cases[] = {
        {"moves", {0x401235, 0x60FF10, 0x60FF40}, "0060FF0C 00401235 frames+1235"},
        {"stdcall", {0x401235, 0x60FF14, 0x60FF40}, "0060FF0C 00401235 frames+1235"},
        {"same frame", {0x401055, 0x60FF04, 0x60FF40}, "0060FF08 00401235 frames+1235 (scanned)"},
        {"no call", {0x401225, 0x60FF08, 0x60FF40}, "0060FF08 00401235 frames+1235 (scanned)"},
        {"not on stack", {0x401242, 0x60FF30, 0x60FF40}, "0060FF08 00401235 frames+1235 (scanned)"},
    };
    for (const Case& c : cases) {
        platform.walks = {{{0x401055, 0x60FF04}, c.caller}};
        platform.calls.clear();
        const std::vector<std::string> lines = Lines(Run("k 2"));
        ASSERT_EQ(lines.size(), 6u) << c.what;
        EXPECT_EQ(lines[3], "0060FF00 00401055 frames!G+15") << c.what;
        EXPECT_EQ(lines[4], c.line) << c.what;
        EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(),
                             "WalkOneFrame 00401100 0060FF00"), 1) << c.what;
    }
}

}  // namespace
}  // namespace stepwise
