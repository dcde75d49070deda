#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "views/views.h"

namespace stepwise {
namespace {

constexpr uint32_t ExeBase = 0x400000;
constexpr uint32_t KernelBase = 0x10000000;
constexpr uint32_t ExitProcessAddress = KernelBase + 0x3000;
constexpr uint32_t SleepAddress = KernelBase + 0x3010;
constexpr uint32_t Slot = 0x402000;           // holds ExitProcessAddress
constexpr uint32_t Thunk = 0x401800;          // JMP [402000]
constexpr uint32_t GuardedCode = 0x403000;    // a page a memory breakpoint guards
constexpr uint32_t GuardedThunk = 0x403800;   // JMP [402000] there
constexpr uint32_t GuardedSlot = 0x403FF0;    // holds SleepAddress
constexpr uint32_t UnreadableCode = 0x404000; // inside the executable, not committed

// The last four bytes are the address of Slot in little-endian order, so they have to change
// together with Slot.
const std::vector<uint8_t> JmpThroughSlot = {0xFF, 0x25, 0x00, 0x20, 0x40, 0x00};

// A CALL (E8) or JMP (E9) from one address to another.
std::vector<uint8_t> Relative(uint8_t opcode, uint32_t from, uint32_t to) {
    // The offset counts from the end of the 5-byte instruction: from 401000 to 401800 it is 401800
    // - 401005 = 7FB, stored as FB 07 00 00. For a backward target the unsigned difference wraps
    // to the right two's complement value.
    const uint32_t offset = to - (from + 5);
    return {opcode, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)};
}

// An executable at 0x400000 without exports that calls into KERNEL32 through an import slot
// and a thunk.
struct AnnotationTest : NamingTest {
    AnnotationTest() {
        ExportImage exe;
        // An RVA of 0 means no export directory, so an address inside the executable gets no name
        // of its own.
        exe.directoryRva = 0;
        exe.imageSize = 0x5000;
        LayOut(ExeBase, exe);
        platform.AddRegion(0x401000, 0x1000, PAGE_EXECUTE_READ);
        platform.AddRegion(0x402000, 0x1000, PAGE_READWRITE);
        platform.AddRegion(GuardedCode, 0x1000, PAGE_EXECUTE_READ);
        // Reserved memory is not committed, so a read of this page fails although it lies inside
        // the module.
        platform.ReserveRegion(UnreadableCode, 0x1000);
        ExportImage kernel;
        kernel.functions = {0x3000, 0x3010};
        kernel.names = {{"ExitProcess", 0}, {"Sleep", 1}};
        LayOut(KernelBase, kernel);
        AddModule(ExeBase, 0x5000, "importer.exe");
        AddModule(KernelBase, 0x10000, "KERNEL32.dll");
        // The list is built after both modules are added, because the tests that call
        // AnnotateCallTarget directly rely on it for names.
        BuildModuleList(session);

        Put32(Slot, ExitProcessAddress);
        platform.Poke(Thunk, JmpThroughSlot);
        platform.Poke(GuardedThunk, JmpThroughSlot);
        Put32(GuardedSlot, SleepAddress);
    }

    // Lists the one instruction at the address and returns the line.
    std::string ListAt(uint32_t address) {
        // Earlier output is dropped so that the result holds this one line alone.
        platform.output.clear();
        session.listingAddress = address;
        ListOneInstruction(session);
        return TakeOutput();
    }

    // The instruction the bytes make at the address, as the listing decodes it.
    static disasm::DisasmResult Decoded(const std::vector<uint8_t>& bytes, uint32_t address) {
        uint8_t code[24] = {};
        std::copy(bytes.begin(), bytes.end(), code);
        disasm::DisasmResult decoded{};
        disasm::Disassemble(code, 20, 0, &decoded, disasm::NamedText, address);
        return decoded;
    }

    void GuardPage(uint32_t page) {
        uint32_t old = 0;
        // Protection works on whole pages, so a size of 1 closes all of the page. The list entry
        // below tells the session that the page is guarded.
        platform.VirtualProtectEx(session.processHandle, page, 1, PAGE_NOACCESS, old);
        session.guardedPageList.push_back({1, page});
    }
};

struct AnnotationCase {
    uint32_t address;
    std::vector<uint8_t> code;
    const char* text;        // as the listing writes the instruction
    std::string annotation;  // what follows it on the line
};

TEST_F(AnnotationTest, TheListingLineEndsWithWhatTheInstructionReaches) {
    const AnnotationCase cases[] = {
        {0x401000, Relative(0xE8, 0x401000, Thunk), "CALL 00401800",
         "(JMP [402000])(KERNEL32.ExitProcess)"},
        {0x401010, {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, "CALL [402000]",
         "(KERNEL32.ExitProcess)"},
        {0x401020, {0x8B, 0x35, 0x00, 0x20, 0x40, 0x00}, "MOV ESI,[402000]",
         "(KERNEL32.ExitProcess)"},
        {0x401030, Relative(0xE8, 0x401030, SleepAddress), "CALL 10003010", "(KERNEL32.Sleep)"},
        {0x401040, {0xFF, 0xD0}, "CALL EAX", ""},
        {0x401050, {0xFF, 0x50, 0x04}, "CALL [EAX+4]", ""},
        // A conditional jump to an instruction that is neither a call nor a jump.
        {0x401060, {0x74, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55}, "JE SHORT 00401070",
         ""},
        {0x401080, Relative(0xE8, 0x401080, 0x50000000), "CALL 50000000", ""},  // in no module
        {0x401090, {0xA3, 0x00, 0x20, 0x40, 0x00}, "MOV [402000],EAX", ""},  // not a last operand
        {0x4010A0, {0xFF, 0x15, 0x00, 0x50, 0x40, 0x00}, "CALL [405000]",
         "ReadProcessMemory error"},
        {0x4010B0, Relative(0xE8, 0x4010B0, UnreadableCode), "CALL 00404000",
         "ReadProcessMemory error!\r\n"},
        {0x4010C0, {0xEB, 0xFE}, "JMP SHORT 004010C0", "(JMP SHORT 004010C0)"},  // itself
        // The prefixes: a segment the text writes hides the slot, a DS prefix it does not write
        // keeps it; a LOCK makes the jump no jump (it faults), while a LOCK CALL keeps its last
        // memory operand.
        {0x4010D0, {0x2E, 0x8B, 0x35, 0x00, 0x20, 0x40, 0x00}, "MOV ESI,CS:[402000]", ""},
        {0x4010E0, {0x3E, 0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, "CALL [402000]",
         "(KERNEL32.ExitProcess)"},
        {0x401110, {0xF0, 0xEB, 0xAD}, "LOCK JMP SHORT 004010C0", ""},
        {0x401140, {0xF0, 0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, "LOCK CALL [402000]",
         "(KERNEL32.ExitProcess)"},
        {0x401130, {0x64, 0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, "CALL FS:[402000]", ""},
        // LOOP is a conditional jump by its class, but not followed; a memory operand with a
        // broadcast written after it is not a last memory operand; LEA's is.
        {0x4010F0, {0xE2, 0xCE}, "LOOPD SHORT 004010C0", ""},
        {0x401120, {0x62, 0xF1, 0x7C, 0x58, 0x58, 0x05, 0x00, 0x20, 0x40, 0x00},
         "VADDPS ZMM0,ZMM0,DWORD PTR [402000]{1TO16}", ""},
        {0x401150, {0x8D, 0x35, 0x00, 0x20, 0x40, 0x00}, "LEA ESI,[402000]",
         "(KERNEL32.ExitProcess)"},
    };
    for (const AnnotationCase& c : cases) platform.Poke(c.address, c.code);
    for (const AnnotationCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string line = ListAt(c.address);
        const std::string tail = std::string(c.text) + c.annotation + "\r\n";
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    }
    EXPECT_EQ(platform.ProtectionOf(Slot), PAGE_READWRITE);
    EXPECT_EQ(platform.ProtectionOf(KernelBase + 0x1000), PAGE_READONLY);
}

TEST_F(AnnotationTest, AThunkWithABreakpointOnItIsStillFollowed) {
    platform.Poke(0x401000, Relative(0xE8, 0x401000, Thunk));
    session.breakpointList.push_back({Int3Breakpoint, 1, Thunk, 0, 0, 0, 0xFF});
    platform.Poke(Thunk, {0xCC});
    EXPECT_EQ(AnnotateCallTarget(session, Decoded(Relative(0xE8, 0x401000, Thunk), 0x401000)), 1u);
    EXPECT_EQ(TakeOutput(), "(JMP [402000])(KERNEL32.ExitProcess)");
}

TEST_F(AnnotationTest, GuardedPagesAreReadAndGuardedAgainAfterwards) {
    GuardPage(GuardedCode);
    EXPECT_EQ(AnnotateCallTarget(session, Decoded(Relative(0xE8, 0x401000, GuardedThunk), 0x401000)), 1u);
    EXPECT_EQ(TakeOutput(), "(JMP [402000])(KERNEL32.ExitProcess)");
    EXPECT_EQ(AnnotateCallTarget(session, Decoded({0x8B, 0x35, 0xF0, 0x3F, 0x40, 0x00}, 0x401000)), 1u);
    EXPECT_EQ(TakeOutput(), "(KERNEL32.Sleep)");
    EXPECT_EQ(platform.ProtectionOf(GuardedCode), PAGE_NOACCESS);
}

TEST_F(AnnotationTest, TheWalkEndsAtItsBoundAndAtATargetAlreadyMet) {
    // Twenty-five jumps, each to the next one.
    std::string chain;
    for (uint32_t k = 0; k < 25; ++k) {
        const uint32_t at = 0x401200 + 5 * k;
        platform.Poke(at, Relative(0xE9, at, at + 5));
        char piece[32];
        std::snprintf(piece, sizeof piece, "(JMP %08X)", at + 5);
        if (k >= 1 && k <= 16) chain += piece;
    }
    EXPECT_EQ(AnnotateCallTarget(session, Decoded(Relative(0xE9, 0x401200, 0x401205), 0x401200)), 0u);
    EXPECT_EQ(TakeOutput(), chain);

    // Two jumps that reach each other.
    platform.Poke(0x401300, {0xEB, 0x02, 0x90, 0x90, 0xEB, 0xFA});
    EXPECT_EQ(AnnotateCallTarget(session, Decoded({0xEB, 0x02}, 0x401300)), 0u);
    EXPECT_EQ(TakeOutput(), "(JMP SHORT 00401300)(JMP SHORT 00401304)");
}

// With SYMBOLS ON, a call into the program's own code names the function it reaches (a jump
// only where a function begins), and U puts the function's name and each source line before
// their first instruction; off, every line is as before.
TEST_F(AnnotationTest, SymbolsOnNameTheProgramsOwnFunctionsInTheListing) {
    LoadedSymbols& own = AddLoadedSymbols(ExeBase, 0x5000, "importer");
    own.symbols.AddSymbol({0x1400, 0x10, symbols::SymbolKind::Function, "helper"});
    own.symbols.AddSymbol({0x1410, 0x10, symbols::SymbolKind::Function, "after"});
    const uint32_t file = own.symbols.AddFile("/src/importer.c");
    own.symbols.AddLine({0x1400, 4, file});
    own.symbols.AddLine({0x1402, 5, file});
    own.symbols.AddLine({0x1420, 0, file});
    own.symbols.Finish();
    platform.Poke(0x401400, std::vector<uint8_t>(0x20, 0x90));
    const AnnotationCase cases[] = {
        {0x401000, Relative(0xE8, 0x401000, 0x401400), "CALL 00401400", "(importer!helper)"},
        {0x401010, Relative(0xE8, 0x401010, 0x401404), "CALL 00401404", "(importer!helper+4)"},
        {0x401020, Relative(0xE9, 0x401020, 0x401410), "JMP 00401410", "(importer!after)"},
        {0x401030, Relative(0xE9, 0x401030, 0x401404), "JMP 00401404", ""},
        {0x401040, Relative(0xE8, 0x401040, Thunk), "CALL 00401800",
         "(JMP [402000])(KERNEL32.ExitProcess)"},
        {0x401050, {0xA1, 0x00, 0x14, 0x40, 0x00}, "MOV EAX,[401400]", ""},  // data, not a call
    };
    for (const AnnotationCase& c : cases) platform.Poke(c.address, c.code);
    for (const bool on : {false, true}) {
        session.symbolsInListings = on;
        for (const AnnotationCase& c : cases) {
            SCOPED_TRACE(c.text);
            const std::string line = ListAt(c.address);
            const bool exportNote = c.annotation.find("KERNEL32") != std::string::npos;
            const std::string tail =
                std::string(c.text) + (on || exportNote ? c.annotation : "") + "\r\n";
            ASSERT_GE(line.size(), tail.size());
            EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        }
    }

    platform.Poke(0x4013FE, {0x90, 0x90});
    ListInstructionsAt(session, true, 0x4013FE);
    const std::string listing = TakeOutput();
    EXPECT_EQ(listing.rfind("004013FE ", 0), 0u) << "no label before code of no function";
    const std::size_t label = listing.find("importer!helper:\r\nimporter.c:4\r\n00401400 ");
    EXPECT_NE(label, std::string::npos) << listing;
    EXPECT_NE(listing.find("\r\nimporter.c:5\r\n00401402 ", label), std::string::npos) << listing;
    session.symbolsInListings = false;
    ListInstructionsAt(session, true, 0x401400);
    EXPECT_EQ(TakeOutput().find("importer"), std::string::npos);
}

}  // namespace
}  // namespace stepwise
