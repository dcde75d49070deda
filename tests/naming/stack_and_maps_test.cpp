#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "exception_events.h"
#include "commands/commands.h"
#include "output_text.h"

namespace stepwise {
namespace {

using testing::Lines;

// The rules that k and lm print above and below their tables.
const std::string Line60(60, '-');
const std::string Line77(77, '-');

// A program at 400000 (code at 401000: PUSH EBP, MOV EBP,ESP, then NOPs) and KERNEL32.dll at
// 7B000000 exporting GetTickCount at +2000 and ExitProcess at +3000; a stack at 60E000..610000
// whose frames the tests lay out.
struct StackTest : NamingTest {
    StackTest() {
        ExportImage kernel;
        kernel.functions = {0x2000, 0x3000};
        // Export names are sorted, so the indices run against the function table: ExitProcess
        // takes index 1 (3000) and GetTickCount index 0 (2000).
        kernel.names = {{"ExitProcess", 1}, {"GetTickCount", 0}};
        LayOut(0x7B000000, kernel);
        // The program gets no headers or exports, so its addresses come out as frames+offset.
        platform.AddRegion(0x400000, 0x1000, PAGE_READONLY);
        platform.AddRegion(0x401000, 0x1000, PAGE_EXECUTE_READ);
        platform.Poke(0x401000, {0x55, 0x8B, 0xEC, 0x90, 0x90, 0xC3});
        platform.AddRegion(0x60E000, 0x2000, PAGE_READWRITE);
        AddModule(0x400000, 0x2000, "frames.exe");
        AddModule(0x7B000000, 0x10000, "KERNEL32.dll");
        // Only frames.exe gets a path; the one of KERNEL32.dll stays empty, which lm shows as a
        // blank column.
        std::snprintf(platform.modules[0].szExePath, 260, "Z:\\work\\frames.exe");
        // Past PUSH EBP (1 byte) and MOV EBP,ESP (2 bytes), so the frame at EBP is already set up.
        session.context.Eip = 0x401003;
        session.context.Esp = 0x60FF00;
        session.context.Ebp = 0x60FF10;
    }

    std::string Run(const char* line) {
        CommandRecord record{};
        platform.output.clear();
        // The command's request carried out, as at the prompt.
        if (TakeCommandLine(session, line, &record) == 1) {
            testing::CarriedOut(session, ExecuteCommand(session, record, line));
        }
        return TakeOutput();
    }

    // A frame at ebp: the caller's EBP and the return address above it.
    void Frame(uint32_t ebp, uint32_t savedEbp, uint32_t returnAddress) {
        Put32(ebp, savedEbp);
        Put32(ebp + 4, returnAddress);
    }
};

TEST_F(StackTest, KFollowsTheEbpChainAndNamesEachReturnAddress) {
    // Each saved EBP is the address of the next frame, and a saved EBP of 0 ends the chain without
    // a message. The slot shown is EBP + 4, here 60FF14.
    Frame(0x60FF10, 0x60FF40, 0x401010);
    Frame(0x60FF40, 0x60FF80, 0x7B002010);
    Frame(0x60FF80, 0, 0x7B003000);
    EXPECT_EQ(Run("k"), Line60 + "\r\n"
                        "Slot     Address  Name\r\n"
                        "EIP      00401003 frames+1003\r\n"
                        "0060FF14 00401010 frames+1010\r\n"
                        "0060FF44 7B002010 KERNEL32.GetTickCount+10\r\n"
                        "0060FF84 7B003000 KERNEL32.ExitProcess\r\n" +
                        Line60 + "\r\n");
    EXPECT_EQ(Lines(Run("k 2")).size(), 6u) << "two frames, the title, EIP and two lines";
    EXPECT_EQ(Run("k x"), "Need valid count!\r\n");
}

TEST_F(StackTest, AFrameNotYetSetUpTakesTheAddressAtEsp) {
    session.context.Eip = 0x401000;  // PUSH EBP
    // PUSH EBP has not run yet, so ESP still points at the return address and EBP still belongs to
    // the caller.
    Put32(0x60FF00, 0x401020);
    Frame(0x60FF10, 0, 0x401030);
    const std::vector<std::string> lines = Lines(Run("k"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "0060FF00 00401020 frames+1020");
    EXPECT_EQ(lines[4], "0060FF14 00401030 frames+1030") << "then the caller's frame";
}

// The instruction at EIP decides where no start is known: PUSH EBP and a return take the slot at
// ESP, MOV EBP,ESP the one above it, in any encoding whose text is that; the rest, with a LOCK
// written before them or 16-bit registers, the EBP frame.
TEST_F(StackTest, TheInstructionAtEipDecidesInEveryEncodingOfIt) {
    struct Case {
        std::vector<uint8_t> code;
        const char* text;
        const char* slotLine;
    };
    const char* const AtEsp = "0060FF00 00401020 frames+1020";
    const char* const AboveEsp = "0060FF04 00401024 frames+1024";
    const char* const AtEbp = "0060FF14 00401030 frames+1030";
    const Case cases[] = {
        {{0x55}, "PUSH EBP", AtEsp},
        {{0xFF, 0xF5}, "PUSH EBP", AtEsp},
        {{0x3E, 0x55}, "PUSH EBP", AtEsp},
        {{0xC3}, "RETN", AtEsp},
        {{0xC2, 0x08, 0x00}, "RETN 8", AtEsp},
        {{0xCB}, "RETF", AtEsp},
        {{0x8B, 0xEC}, "MOV EBP,ESP", AboveEsp},
        {{0x89, 0xE5}, "MOV EBP,ESP", AboveEsp},
        {{0x64, 0x89, 0xE5}, "MOV EBP,ESP", AboveEsp},
        {{0xF0, 0x55}, "LOCK PUSH EBP", AtEbp},
        {{0xF0, 0xC3}, "LOCK RETN", AtEbp},
        {{0xF0, 0x8B, 0xEC}, "LOCK MOV EBP,ESP", AtEbp},
        {{0x66, 0x89, 0xE5}, "MOV BP,SP", AtEbp},
        {{0x66, 0x55}, "PUSH BP", AtEbp},
        {{0x87, 0xE5}, "XCHG EBP,ESP", AtEbp},
        {{0x89, 0xEC}, "MOV ESP,EBP", AtEbp},
    };
    Put32(0x60FF00, 0x401020);
    Put32(0x60FF04, 0x401024);
    Frame(0x60FF10, 0, 0x401030);
    session.context.Eip = 0x401100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> code = c.code;
        code.resize(8, 0x90);
        platform.Poke(0x401100, code);
        disasm::DisasmResult decoded{};
        disasm::Disassemble(code.data(), 8, 0, &decoded, disasm::NamedText, 0x401100);
        ASSERT_STREQ(decoded.text, c.text);
        const std::vector<std::string> lines = Lines(Run("k"));
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[2], std::string("EIP      00401100 frames+1100"));
        EXPECT_EQ(lines[3], c.slotLine);
    }
}

// Functions caught before or without a frame of their own, in the program and in KERNEL32; the
// caller's EBP frame at 60FF10 returns to 401099. The return address of the function being run
// lies as deep as its code from its start up to EIP has taken the stack.
struct UnsetFrameTest : StackTest {
    UnsetFrameTest() {
        platform.Poke(0x401020, {0xE8, 0x1B, 0x00, 0x00, 0x00,         // CALL Leaf
                                 0xE8, 0x26, 0x00, 0x00, 0x00,         // CALL Saver
                                 0xFF, 0x15, 0x40, 0x40, 0x40, 0x00,   // CALL [404040]
                                 0xE8, 0x3B, 0x00, 0x00, 0x00});       // CALL Stub
        // Leaf: MOV EAX,[ESP+4]; IMUL EAX,EAX; RET
        platform.Poke(0x401040, {0x8B, 0x44, 0x24, 0x04, 0x0F, 0xAF, 0xC0, 0xC3, 0x90, 0x90});
        // Saver: PUSH EBX; PUSH EBP; MOV EBP,EAX; SUB ESP,8; MOV EAX,[ESP+10]; CALL Leaf;
        // ADD ESP,8; POP EBP; POP EBX; RET
        platform.Poke(0x401050, {0x53, 0x55, 0x89, 0xC5, 0x83, 0xEC, 0x08, 0x8B, 0x44, 0x24,
                                 0x10, 0xE8, 0xE0, 0xFF, 0xFF, 0xFF, 0x83, 0xC4, 0x08, 0x5D,
                                 0x5B, 0xC3});
        platform.Poke(0x401070, {0xE9, 0xDB, 0xFF, 0xFF, 0xFF});  // Stub: JMP Saver
        platform.Poke(0x401080, {0x90, 0x90, 0xC3});              // the entry point
        Put32(0x400000 + 0x3C, ImageHeaderOffset);
        Put32(0x400000 + ImageHeaderOffset + 0x28, 0x1080);
        platform.AddRegion(0x404000, 0x1000, PAGE_READWRITE);
        Put32(0x404040, 0x7B002000);
        // GetTickCount: MOV EDI,EDI; PUSH ESI; MOV ESI,[ESP+8]; POP ESI; RET
        platform.Poke(0x7B002000, {0x8B, 0xFF, 0x56, 0x8B, 0x74, 0x24, 0x08, 0x5E, 0xC3});
        platform.Poke(0x7B003100, {0xFF, 0xD0});  // CALL EAX
        session.context.Ebp = 0x60FF40;
        Frame(0x60FF40, 0, 0x401099);
    }
};

TEST_F(UnsetFrameTest, KAndGuTakeTheReturnAddressAsDeepAsTheCodeUpToEipHasTakenTheStack) {
    struct Case {
        uint32_t eip;
        uint32_t depth;          // of the return address below ESP
        uint32_t returnAddress;
        const char* name;
        bool savedEbp;           // the caller's EBP is in the slot below the return address
    };
    const Case cases[] = {
        {0x401040, 0, 0x401025, "frames+1025", false},   // a leaf at its start
        {0x401044, 0, 0x401025, "frames+1025", false},   // and in its body
        {0x401050, 0, 0x40102A, "frames+102A", false},   // pushes, EBP used for data
        {0x401051, 4, 0x40102A, "frames+102A", false},
        {0x401052, 8, 0x40102A, "frames+102A", true},
        {0x401057, 16, 0x40102A, "frames+102A", true},
        {0x40105B, 16, 0x40102A, "frames+102A", true},   // at its call
        {0x401052, 8, 0x401035, "frames+1035", true},    // called through the stub
        {0x401081, 0, 0x7B003102, "KERNEL32.ExitProcess+102", false},  // the entry point
        {0x7B002000, 0, 0x401030, "frames+1030", false},  // an export, at MOV EDI,EDI
        {0x7B002003, 4, 0x401030, "frames+1030", false},
        {0x7B002008, 0, 0x401030, "frames+1030", false},  // popped again, at its RET
    };
    for (const Case& c : cases) {
        session.context.Eip = c.eip;
        session.context.Ebp = c.savedEbp ? 0x12345678 : 0x60FF40;
        Put32(0x60FF00, 0x401025);  // a return address of an earlier call left below
        Put32(0x60FF00 + c.depth, c.returnAddress);
        if (c.savedEbp) Put32(0x60FF00 + c.depth - 8, 0x60FF40);
        char first[64];
        std::snprintf(first, sizeof first, "%08X %08X %s", 0x60FF00 + c.depth, c.returnAddress,
                      c.name);
        const std::vector<std::string> lines = Lines(Run("k"));
        ASSERT_EQ(lines.size(), 6u) << std::hex << c.eip;
        EXPECT_EQ(lines[3], first) << std::hex << c.eip;
        EXPECT_EQ(lines[4], "0060FF44 00401099 frames+1099") << "then the caller's frame";
        Run("gu");
        ASSERT_EQ(session.breakpointList.size(), 1u) << std::hex << c.eip;
        EXPECT_EQ(session.breakpointList.back().address, c.returnAddress) << std::hex << c.eip;
        platform.Poke(c.returnAddress, {session.breakpointList.back().savedByte});
        session.breakpointList.clear();
    }
}

// Where the way from the start to EIP holds a call, or no start is known, the code cannot tell
// how deep the stack is: the EBP frame gives the return address, as before.
TEST_F(UnsetFrameTest, WhereTheCodeCannotTellTheEbpFrameDecides) {
    for (const uint32_t eip : {0x401060u, 0x401003u}) {  // after Saver's call; no start known
        session.context.Eip = eip;
        Put32(0x60FF00, 0x40102A);
        const std::vector<std::string> lines = Lines(Run("k"));
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[3], "0060FF44 00401099 frames+1099") << std::hex << eip;
    }
}

TEST_F(StackTest, ABrokenChainEndsWithALineThatSaysSo) {
    // The return address of this frame is still listed; the break takes the line after it.
    Frame(0x60FF10, 0x60FF08, 0x401010);  // the saved EBP lies below the frame
    std::vector<std::string> lines = Lines(Run("k"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "The chain of frames breaks at 0060FF14: EBP=0060FF08 is not a frame above it.");
    // The saved EBP at 60FFFC can be read, but its return address would be at 60FFFC + 4 = 610000,
    // where the stack region ends.
    Frame(0x60FF10, 0x60FFFC, 0x401010);  // the next frame's return address lies past the stack
    lines = Lines(Run("k"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "The chain of frames breaks at 00610000: it cannot be read.");
}

// Under each module the kind of its symbols and their file; a module whose load was not seen
// has none.
TEST_F(StackTest, LmListsTheModulesInAddressOrderWithTheirSymbols) {
    std::swap(platform.modules[0], platform.modules[1]);
    LoadedSymbols& own = session.loadedSymbols.emplace_back();
    own.base = 0x400000;
    own.size = 0x2000;
    own.symbols.source = symbols::SymbolSource::Dwarf;
    own.symbols.sourceFile = "Z:\\work\\frames.exe";
    EXPECT_EQ(Run("lm"), Line77 + "\r\n"
                         "Base     End      Name                 Path\r\n"
                         "                  Symbols File\r\n"
                         "00400000 00402000 frames.exe           Z:\\work\\frames.exe\r\n"
                         "                  dwarf   Z:\\work\\frames.exe\r\n"
                         "7B000000 7B010000 KERNEL32.dll         \r\n"
                         "                  none\r\n" +
                         Line77 + "\r\n");
}

// Outside every module LN says there is no name; an address that cannot be read is refused as
// MM refuses it.
TEST_F(StackTest, LnWithoutANameSaysSo) {
    EXPECT_EQ(Run("ln 12345"), "No symbol at 00012345.\r\n");
    EXPECT_EQ(Run("ln nosuchmodule.nosuch"),
              "Invalid address nosuchmodule.nosuch (unknown module nosuchmodule)!\r\n");
}

// LN names the function holding the address with its offset, and the line under it; EIP
// without an address.
TEST_F(StackTest, LnNamesTheNearestSymbolAndItsLine) {
    LoadedSymbols& own = session.loadedSymbols.emplace_back();
    own.base = 0x400000;
    own.size = 0x2000;
    own.moduleName = "frames";
    own.symbols.source = symbols::SymbolSource::Dwarf;
    own.symbols.AddSymbol({0x1000, 0x10, symbols::SymbolKind::Function, "inner"});
    own.symbols.AddLine({0x1000, 9, own.symbols.AddFile("C:\\src\\frames.c")});
    own.symbols.AddLine({0x1003, 10, 0});
    own.symbols.AddLine({0x1006, 0, 0});
    own.symbols.Finish();
    EXPECT_EQ(Run("ln"), "00401003 frames!inner+3\r\n"
                         "         C:\\src\\frames.c:10\r\n");
    EXPECT_EQ(Run("ln 401000"), "00401000 frames!inner\r\n"
                                "         C:\\src\\frames.c:9\r\n");
    EXPECT_EQ(Run("ln 401008"), "00401008 frames!inner+8\r\n");  // past the line table
    EXPECT_EQ(Run("ln 7B002004"), "7B002004 KERNEL32!GetTickCount+4\r\n");
}

TEST_F(StackTest, MmShowsTheRegionsWithTheirOwners) {
    const std::vector<std::string> lines = Lines(Run("mm"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "Base     Size     State   Protect          Type    Owner");
    EXPECT_EQ(lines[2], "00400000 00001000 commit  R                private frames.exe");
    EXPECT_EQ(lines[3], "00401000 00001000 commit  RX               private frames.exe");
    // No module covers this region; it is the one that holds ESP, 60FF00.
    EXPECT_EQ(lines[4], "0060E000 00002000 commit  RW               private stack");
    EXPECT_EQ(lines[5], "7B000000 00010000 commit  R                private KERNEL32.dll");
    platform.AddRegion(0x700000, 0x1000, PAGE_EXECUTE_READWRITE | PAGE_GUARD);
    // An address inside a region shows the whole region from its base; no module covers this one,
    // so the owner stays blank.
    EXPECT_EQ(Lines(Run("mm 700010"))[2], "00700000 00001000 commit  RWX GUARD        private ");
    // A free range starts at the page of the address and runs up to the next region: 400000 -
    // 12000 = 3EE000.
    EXPECT_EQ(Lines(Run("mm 12345"))[2], "00012000 003EE000 free                             ");
    EXPECT_EQ(Run("mm zz"), "Invalid address zz (unknown name zz)!\r\n");
}

TEST_F(StackTest, HWithACommandPrintsItsReference) {
    const std::string one = Run("h gu");
    EXPECT_EQ(one, "GU\r\n    Step out: run until the function being run returns to its caller.\r\n");
    const std::string all = Run("H ALL");
    std::string each;
    for (int i = 0; i < CommandCount; ++i) {
        const std::string word = CommandTable[i].word;
        const std::string help = Run(("h " + word).c_str());
        EXPECT_EQ(help.rfind(word, 0), 0u) << "the usage begins with the word: " << word;
        each += help;
    }
    // Only the beginning is compared, so H ALL may print more after the last command.
    EXPECT_EQ(all.rfind(each, 0), 0u) << "H ALL: every command in the order of the table";
    EXPECT_EQ(Run("h nothing"), "No help for nothing!\r\n");
    EXPECT_EQ(Lines(Run("h")).size(), 28u) << "H alone: the help screen";
}

}  // namespace
}  // namespace stepwise
