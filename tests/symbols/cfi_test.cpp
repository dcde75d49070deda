#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "symbols/symbols.h"

namespace stepwise::symbols {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& bytes, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

// Call-frame information as a compiler lays it out: entries appended one after the other,
// each with its length in front; FDE addresses pc-relative sdata4 (.eh_frame) or absolute
// (.debug_frame).
struct FrameSection {
    bool ehFrame = true;
    bool pcRelative = true;       // the FDE's start in .eh_frame; else absolute
    uint32_t address = 0x404000;  // where the section lies in the debuggee
    Bytes bytes;

    // A CIE: code alignment 1, data alignment -4, return register 8, the augmentation and its
    // data; returns its offset.
    uint32_t Common(const Bytes& initial, const std::string& augmentation = "zR",
                    const Bytes& augmentationData = {0x1B}) {
        const uint32_t offset = static_cast<uint32_t>(bytes.size());
        Bytes body;
        Put32(body, ehFrame ? 0 : 0xFFFFFFFF);
        body.push_back(ehFrame ? 1 : 3);
        body.insert(body.end(), augmentation.begin(), augmentation.end());
        body.push_back(0);
        body.insert(body.end(), {0x01, 0x7C, 0x08});
        if (!augmentation.empty()) {
            body.push_back(static_cast<uint8_t>(augmentationData.size()));
            body.insert(body.end(), augmentationData.begin(), augmentationData.end());
        }
        body.insert(body.end(), initial.begin(), initial.end());
        Entry(body);
        return offset;
    }
    // An FDE of [start, start + size) with its own instructions, for the CIE at common.
    void Function(uint32_t common, uint32_t start, uint32_t size, const Bytes& instructions,
                  const Bytes& augmentationData = {}) {
        const uint32_t idPlace = static_cast<uint32_t>(bytes.size()) + 4;
        Bytes body;
        Put32(body, ehFrame ? idPlace - common : common);
        Put32(body, ehFrame && pcRelative ? start - (address + idPlace + 4) : start);
        Put32(body, size);
        if (ehFrame) {
            body.push_back(static_cast<uint8_t>(augmentationData.size()));
            body.insert(body.end(), augmentationData.begin(), augmentationData.end());
        }
        body.insert(body.end(), instructions.begin(), instructions.end());
        Entry(body);
    }
    void Entry(const Bytes& body) {
        Put32(bytes, static_cast<uint32_t>(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
    }

    CallFrameTable Load() const {
        CallFrameTable table;
        ReadError error;
        EXPECT_TRUE(table.Load(bytes, address, ehFrame, error)) << error.text;
        return table;
    }
};

// CFA = ESP+4, the return address at CFA-4: every i386 CIE of gcc and clang.
const Bytes GccCommon = {0x0C, 0x04, 0x04, 0x88, 0x01};

// A stack whose dword at each address is given; every other read fails.
struct Stack {
    std::map<uint32_t, uint32_t> dwords;
    ReadDword Reader() const {
        return [this](uint32_t address, uint32_t& value) {
            auto found = dwords.find(address);
            if (found == dwords.end()) return false;
            value = found->second;
            return true;
        };
    }
};

// A function without a frame pointer, as gcc -O1 writes it:
//   401000 PUSH EBX          401001 SUB ESP,10      401004 (body)   40100E CALL x
//   401013 ADD ESP,10        401016 POP EBX         401017 RET
// and a function with an EBP frame at 401020: PUSH EBP; MOV EBP,ESP; ...; LEAVE; RET at 40102A.
struct CfiTest : ::testing::Test {
    FrameSection section;
    Stack stack;

    CfiTest() {
        const uint32_t common = section.Common(GccCommon);
        section.Function(common, 0x401000, 0x18,
                         {0x41, 0x0E, 0x08, 0x83, 0x02,  // +1: CFA=ESP+8, EBX at CFA-8
                          0x43, 0x0E, 0x18,              // +4: CFA=ESP+24
                          0x52, 0x0E, 0x08,              // +18 (401016): CFA=ESP+8
                          0x41, 0xC3, 0x0E, 0x04});      // +1 (401017): EBX restored, ESP+4
        section.Function(common, 0x401020, 0x0B,
                         {0x41, 0x0E, 0x08, 0x85, 0x02,  // +1: CFA=ESP+8, EBP at CFA-8
                          0x42, 0x0D, 0x05,              // +3: CFA=EBP+8
                          0x47, 0xC5, 0x0C, 0x04, 0x04});  // 40102A: EBP restored, ESP+4
        stack.dwords = {{0x60FF00, 0x11111111}, {0x60FF10, 0xBB}, {0x60FF14, 0x402345},
                        {0x60FF18, 0x60FF80}, {0x60FF1C, 0x403456}};
    }
};

TEST_F(CfiTest, UnwindsAFunctionWithoutAFramePointerAtEachOfItsPlaces) {
    const CallFrameTable table = section.Load();
    struct Case {
        uint32_t eip, esp;
        uint32_t callerEsp;
        uint32_t callerEbx;  // 0xEE: kept from the frame below
    };
    const Case cases[] = {
        {0x401000, 0x60FF14, 0x60FF18, 0xEE},  // at the start: the return address at ESP
        {0x401001, 0x60FF10, 0x60FF18, 0xBB},  // after PUSH EBX
        {0x401004, 0x60FF00, 0x60FF18, 0xBB},  // the body
        {0x40100E, 0x60FF00, 0x60FF18, 0xBB},  // at the call
        {0x401016, 0x60FF10, 0x60FF18, 0xBB},  // at POP EBX
        {0x401017, 0x60FF14, 0x60FF18, 0xEE},  // at RET
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.eip);
        FrameRegisters registers{c.eip, c.esp, 0xEB, 0xEE, 0x51, 0xD1};
        uint32_t slot = 0;
        ASSERT_TRUE(table.Unwind(registers, stack.Reader(), false, &slot));
        EXPECT_EQ(registers.eip, 0x402345u);
        EXPECT_EQ(slot, 0x60FF14u);
        EXPECT_EQ(registers.esp, c.callerEsp);
        EXPECT_EQ(registers.ebx, c.callerEbx);
        EXPECT_EQ(registers.ebp, 0xEBu);
        EXPECT_EQ(registers.esi, 0x51u);
    }
}

TEST_F(CfiTest, UnwindsAnEbpFrameAndLooksUpAReturnAddressByTheCallBeforeIt) {
    const CallFrameTable table = section.Load();
    // In the body of the EBP function: the CFA is EBP+8, whatever ESP is.
    FrameRegisters registers{0x401025, 0x60FE00, 0x60FF10, 0, 0, 0};
    stack.dwords[0x60FF10] = 0x60FF40;
    ASSERT_TRUE(table.Unwind(registers, stack.Reader()));
    EXPECT_EQ(registers.eip, 0x402345u);
    EXPECT_EQ(registers.esp, 0x60FF18u);
    EXPECT_EQ(registers.ebp, 0x60FF40u);

    // 401018 lies past the first function: as a place it is covered by none, as a return
    // address it is the call at its end.
    FrameRegisters after{0x401018, 0x60FF14, 0, 0, 0, 0};
    EXPECT_FALSE(table.Covers(0x401018));
    EXPECT_FALSE(table.Unwind(after, stack.Reader(), false));
    ASSERT_TRUE(table.Unwind(after, stack.Reader(), true));
    EXPECT_EQ(after.eip, 0x402345u);

    uint32_t start = 0;
    ASSERT_TRUE(table.FunctionStart(0x401027, start));
    EXPECT_EQ(start, 0x401020u);
    EXPECT_FALSE(table.FunctionStart(0x400FFF, start));
    EXPECT_FALSE(table.FunctionStart(0x40102B, start));
}

// The rules other than offsets, and the state saved and given back around an early return.
TEST(CfiRules, EachRuleGivesTheCallerItsRegister) {
    struct Case {
        const char* what;
        Bytes instructions;  // of an FDE of 401000..401100, for EIP 401010
        bool unwinds;
        FrameRegisters expected;  // from EIP 401010 ESP 60FF00 EBP 1 EBX 2 ESI 3 EDI 4
    };
    // [60FF04] holds the return address 402000, [60FF08] 0xAAAA, [60FF18] 60FF08.
    const Case cases[] = {
        {"return address at CFA-4", {}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"val_offset", {0x14, 0x03, 0x01}, true, {0x402000, 0x60FF08, 1, 0x60FF04, 3, 4}},
        {"register", {0x09, 0x06, 0x07}, true, {0x402000, 0x60FF08, 1, 2, 4, 4}},
        {"same_value after offset", {0x85, 0x00, 0x08, 0x05}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"offset_extended_sf", {0x11, 0x05, 0x00}, true, {0x402000, 0x60FF08, 0xAAAA, 2, 3, 4}},
        {"def_cfa_sf", {0x12, 0x04, 0x7E}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"GNU_args_size ignored", {0x2E, 0x10}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"rules for EAX..EDX ignored", {0x80, 0x05, 0x09, 0x01, 0x02}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"remember and restore state", {0x0A, 0x86, 0x01, 0x0B}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        // An epilogue's CFA between remember and restore: the body's CFA comes back with them.
        {"restore_state gives back the CFA", {0x0A, 0x0E, 0x20, 0x0B}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"state in force after an advance past EIP", {0x60, 0x86, 0x01}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"undefined return address: the outermost frame", {0x07, 0x08}, true, {0, 0x60FF08, 1, 2, 3, 4}},
        {"CFA on EAX", {0x0D, 0x00}, false, {}},
        // A realigned stack, as gcc describes main: CFA=[ESP+18], EBP saved at ESP+8, EBX at
        // CFA-4 (the CFA pushed first), ESI given as ESP-4 (val_expression).
        {"def_cfa_expression and expressions",
         {0x0F, 0x03, 0x74, 0x18, 0x06, 0x10, 0x05, 0x02, 0x74, 0x08, 0x10, 0x03, 0x02, 0x34, 0x1C,
          0x16, 0x06, 0x02, 0x74, 0x7C},
         true, {0x402000, 0x60FF08, 0xAAAA, 0x402000, 0x60FEFC, 4}},
        // ((16 + ESP - 1) & -16) + 8
        {"constants, plus, minus, and, plus_uconst",
         {0x0F, 0x0C, 0x08, 0x10, 0x74, 0x00, 0x22, 0x31, 0x1C, 0x09, 0xF0, 0x1A, 0x23, 0x08},
         true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"CFA expression on EAX", {0x0F, 0x02, 0x70, 0x00}, false, {}},
        {"expression with an operation not known", {0x10, 0x03, 0x01, 0x9C}, false, {}},
        {"expression cut short", {0x10, 0x03, 0x01, 0x75}, false, {}},
        {"expression whose deref fails", {0x10, 0x03, 0x03, 0x75, 0x40, 0x06}, false, {}},
        {"expression for EAX, which is not kept", {0x10, 0x00, 0x01, 0x9C}, true, {0x402000, 0x60FF08, 1, 2, 3, 4}},
        {"register from ECX", {0x09, 0x05, 0x01}, false, {}},
        {"saved EBP unreadable", {0x85, 0x10}, false, {}},
        {"restore_state without remember", {0x0B}, false, {}},
        {"an unknown instruction", {0x3F}, false, {}},
        {"a cut instruction", {0x0C, 0x04}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameSection section;
        section.Function(section.Common({0x0C, 0x04, 0x08, 0x88, 0x01}), 0x401000, 0x100,
                         [&] {
                             Bytes program = {0x50};  // advance to 401010
                             program.insert(program.end(), c.instructions.begin(),
                                            c.instructions.end());
                             return program;
                         }());
        const CallFrameTable table = section.Load();
        Stack stack;
        stack.dwords = {{0x60FF04, 0x402000}, {0x60FF08, 0xAAAA}, {0x60FF18, 0x60FF08}};
        FrameRegisters registers{0x401010, 0x60FF00, 1, 2, 3, 4};
        ASSERT_EQ(table.Unwind(registers, stack.Reader()), c.unwinds);
        if (!c.unwinds) continue;
        EXPECT_EQ(registers.eip, c.expected.eip);
        EXPECT_EQ(registers.esp, c.expected.esp);
        EXPECT_EQ(registers.ebp, c.expected.ebp);
        EXPECT_EQ(registers.ebx, c.expected.ebx);
        EXPECT_EQ(registers.esi, c.expected.esi);
        EXPECT_EQ(registers.edi, c.expected.edi);
    }
}

// While a function realigns its stack its CFA lies on ECX: known in the frame of the thread's
// context, not in a caller's.
TEST(CfiRules, ACfaOnEcxNeedsTheContextsEcx) {
    FrameSection section;
    section.Function(section.Common({0x0C, 0x04, 0x04, 0x88, 0x01}), 0x401000, 0x100,
                     {0x44, 0x0C, 0x01, 0x00});  // from 401004: CFA = ECX
    const CallFrameTable table = section.Load();
    Stack stack;
    stack.dwords = {{0x60FF04, 0x402000}};
    FrameRegisters caller{0x401008, 0x60FEF0, 1, 2, 3, 4};
    EXPECT_FALSE(table.Unwind(caller, stack.Reader()));
    FrameRegisters context{0x401008, 0x60FEF0, 1, 2, 3, 4, 5, 0x60FF08, 6, true};
    ASSERT_TRUE(table.Unwind(context, stack.Reader()));
    EXPECT_EQ(context.eip, 0x402000u);
    EXPECT_EQ(context.esp, 0x60FF08u);
    EXPECT_FALSE(context.scratchKnown);
}

// The forms of the sections: .debug_frame with absolute addresses, a CIE with a personality
// routine and LSDA ("zPLR") in both udata4 and absolute encodings, advances of every width,
// set_loc, and descriptions of code the linker dropped (start 0).
TEST(CfiForms, ReadsTheFormsCompilersWrite) {
    FrameSection debug;
    debug.ehFrame = false;
    const uint32_t common = debug.Common(GccCommon, "");
    debug.Function(common, 0x401000, 0x40, {0x02, 0x10, 0x0E, 0x08});  // advance_loc1 16
    debug.Function(common, 0, 0x40, {});
    CallFrameTable table = debug.Load();
    Stack stack;
    stack.dwords = {{0x60FF04, 0x402000}, {0x60FF00, 0x403000}};
    FrameRegisters registers{0x40100F, 0x60FF00, 0, 0, 0, 0};
    ASSERT_TRUE(table.Unwind(registers, stack.Reader()));
    EXPECT_EQ(registers.eip, 0x403000u) << "before the advance";
    registers = {0x401010, 0x60FF00, 0, 0, 0, 0};
    ASSERT_TRUE(table.Unwind(registers, stack.Reader()));
    EXPECT_EQ(registers.eip, 0x402000u) << "from the advance on";
    EXPECT_FALSE(table.Covers(0x10)) << "the description at 0 is left out";

    for (const uint8_t personality : {uint8_t{0x03}, uint8_t{0x00}, uint8_t{0x9B}}) {
        FrameSection eh;
        const uint32_t zplr =
            eh.Common(GccCommon, "zPLR", {personality, 0x78, 0x56, 0x34, 0x12, 0x1B, 0x1B});
        eh.Function(zplr, 0x401000, 0x40,
                    {0x03, 0x08, 0x00, 0x0E, 0x08,               // advance_loc2 8
                     0x04, 0x08, 0x00, 0x00, 0x00, 0x0E, 0x0C},  // advance_loc4 8
                    {0x00, 0x00, 0x00, 0x00});                   // the LSDA pointer
        table = eh.Load();
        stack.dwords = {{0x60FF08, 0x402000}, {0x60FF04, 0x403000}};
        registers = {0x401008, 0x60FF00, 0, 0, 0, 0};
        ASSERT_TRUE(table.Unwind(registers, stack.Reader()));
        EXPECT_EQ(registers.eip, 0x403000u);
        EXPECT_EQ(registers.esp, 0x60FF08u);
    }

    FrameSection located;
    located.pcRelative = false;
    const uint32_t absolute = located.Common(GccCommon, "zR", {0x00});
    // set_loc to 401020 (absptr), then CFA=ESP+8.
    located.Function(absolute, 0x401000, 0x40, {0x01, 0x20, 0x10, 0x40, 0x00, 0x0E, 0x08});
    table = located.Load();
    stack.dwords = {{0x60FF04, 0x402000}, {0x60FF00, 0x403000}};
    registers = {0x401020, 0x60FF00, 0, 0, 0, 0};
    ASSERT_TRUE(table.Unwind(registers, stack.Reader()));
    EXPECT_EQ(registers.eip, 0x402000u);
}

TEST(CfiForms, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool ehFrame;
    };
    FrameSection good;
    good.Function(good.Common(GccCommon), 0x401000, 0x10, {});
    auto with = [&](std::size_t at, std::initializer_list<uint8_t> replaced) {
        Bytes bytes = good.bytes;
        std::copy(replaced.begin(), replaced.end(), bytes.begin() + static_cast<long>(at));
        return bytes;
    };
    const std::size_t fde = good.bytes.size() - 17;  // the FDE's length field
    const Case cases[] = {
        {"a 64-bit length", with(0, {0xFF, 0xFF, 0xFF, 0xFF}), true},
        {"a length past the end", with(0, {0xF0, 0, 0, 0}), true},
        {"a version not known", with(8, {0x02}), true},
        {"an augmentation not known", with(9, {'y'}), true},
        {"a pointer encoding not known (textrel)", with(16, {0x2B}), true},
        {"a CIE pointer forward", with(fde + 4, {0xF0, 0xFF, 0xFF, 0xFF}), true},
        {"a CIE pointer to no CIE", with(fde + 4, {0x04, 0, 0, 0}), true},
        {"an FDE cut short", Bytes(good.bytes.begin(), good.bytes.end() - 1), true},
        {"eh_frame read as debug_frame", good.bytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallFrameTable table;
        ReadError error;
        EXPECT_FALSE(table.Load(c.bytes, 0x404000, c.ehFrame, error));
        EXPECT_NE(error.text, "");
    }
    // A terminator ends .eh_frame: what follows it is not read.
    Bytes ended = good.bytes;
    ended.insert(ended.end(), {0, 0, 0, 0, 0xFF, 0xFF});
    CallFrameTable table;
    ReadError error;
    EXPECT_TRUE(table.Load(ended, 0x404000, true, error)) << error.text;
    EXPECT_TRUE(table.Covers(0x401000));
}

}  // namespace
}  // namespace stepwise::symbols
