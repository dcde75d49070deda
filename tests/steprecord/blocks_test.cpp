#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FakePlatform.h"
#include "breakpoints/breakpoints.h"
#include "commands/handlers.h"
#include "session/session.h"
#include "steprecord/steprecord.h"

namespace stepwise {
namespace {

constexpr uint32_t CodeBase = 0x401000;
constexpr uint32_t DataSlot = 0x403000;

// 00401000 INC ECX / CMP ECX,5 / JB SHORT 00401000     00401010 JMP SHORT 00401020
// 00401020 NOP / CALL 00401040                         00401030 MOV EAX,[EBP+8] / RETN
// 00401040 JMP EAX                                     00401050 CALL [EAX+8]
// 00401058 JMP [403000]                                00401060 INT 2E
// 00401068 ??? (FF FF)                                 00401070 INT3
// 00401078 LOOPD SHORT 00401078                        00401080 JMP FAR 0008:00000000
// 00401090 RETN 8
const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Code = {
    {0x401000, {0x41, 0x83, 0xF9, 0x05, 0x72, 0xFA}},
    {0x401010, {0xEB, 0x0E}},
    {0x401020, {0x90, 0xE8, 0x1A, 0x00, 0x00, 0x00}},
    {0x401030, {0x8B, 0x45, 0x08, 0xC3}},
    {0x401040, {0xFF, 0xE0}},
    {0x401050, {0xFF, 0x50, 0x08}},
    {0x401058, {0xFF, 0x25, 0x00, 0x30, 0x40, 0x00}},
    {0x401060, {0xCD, 0x2E}},
    {0x401068, {0xFF, 0xFF}},
    {0x401070, {0xCC}},
    {0x401078, {0xE2, 0xFE}},
    {0x401080, {0xEA, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}},
    {0x401090, {0xC2, 0x08, 0x00}},
};

struct BlockTest : ::testing::Test {
    testing::FakePlatform platform;
    Session session{platform};

    BlockTest() {
        session.processHandle = platform.NewHandle("process");
        session.nextBreakpointId = 1;  // the entry breakpoint took ID 0
        platform.AddRegion(CodeBase, 0x1000, PAGE_EXECUTE_READ);
        platform.AddRegion(DataSlot, 0x1000, PAGE_READWRITE);
        std::vector<uint8_t> nops(0x1000, 0x90);
        platform.Poke(CodeBase, nops);
        for (const auto& [address, bytes] : Code) platform.Poke(address, bytes);
    }

    uint8_t Byte(uint32_t address) { return platform.Peek(address, 1)[0]; }

    void Put32(uint32_t address, uint32_t value) {
        platform.Poke(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                static_cast<uint8_t>(value >> 16),
                                static_cast<uint8_t>(value >> 24)});
    }

    // A user's BP at the address.
    void UserBreakpoint(uint32_t address) {
        CommandRecord record{};
        std::snprintf(record.slot[1], sizeof record.slot[1], "%08X", address);
        SetInt3Breakpoint(session, &record);
    }

    CodeBlock Decoded(uint32_t address) {
        CodeBlock block;
        EXPECT_TRUE(DecodeBlock(session, address, block)) << std::hex << address;
        return block;
    }
};

TEST_F(BlockTest, ABlockEndsAtItsFirstTransfer) {
    struct Case {
        uint32_t start;
        BlockEnd end;
        std::size_t instructions;
        uint32_t target;
        uint32_t next;
    };
    const Case cases[] = {
        {0x401000, BlockEnd::Branch, 3, 0x401000, 0x401006},
        {0x401001, BlockEnd::Branch, 2, 0x401000, 0x401006},  // entered in its middle
        {0x401010, BlockEnd::Jump, 1, 0x401020, 0x401012},
        {0x401020, BlockEnd::Call, 2, 0x401040, 0x401026},
        {0x401030, BlockEnd::Return, 2, 0, 0x401034},
        {0x401040, BlockEnd::IndirectJump, 1, 0, 0x401042},
        {0x401050, BlockEnd::IndirectCall, 1, 0, 0x401053},
        {0x401058, BlockEnd::IndirectJump, 1, 0, 0x40105E},
        {0x401060, BlockEnd::Trap, 1, 0, 0x401062},
        {0x401068, BlockEnd::Trap, 1, 0, 0x40106A},
        {0x401070, BlockEnd::Trap, 1, 0, 0x401071},
        {0x401078, BlockEnd::Branch, 1, 0x401078, 0x40107A},
        {0x401080, BlockEnd::Trap, 1, 0, 0x401087},
        {0x401090, BlockEnd::Return, 1, 0, 0x401093},
        // Plain code: cut at the bound of instructions, or where the next 24 bytes cannot be
        // read (the region ends at 00402000).
        {0x401100, BlockEnd::Cut, MaxBlockInstructions, 0, 0x401100 + MaxBlockInstructions},
        {0x401FE0, BlockEnd::Cut, 9, 0, 0x401FE9},
    };
    for (const Case& c : cases) {
        const CodeBlock block = Decoded(c.start);
        EXPECT_EQ(block.start, c.start);
        EXPECT_EQ(block.end, c.end) << std::hex << c.start;
        EXPECT_EQ(block.instructions.size(), c.instructions) << std::hex << c.start;
        EXPECT_EQ(block.target, c.target) << std::hex << c.start;
        EXPECT_EQ(block.next, c.next) << std::hex << c.start;
    }
    // The instructions in order, each with the 24 bytes at it.
    const CodeBlock loop = Decoded(0x401000);
    const uint32_t addresses[] = {0x401000, 0x401001, 0x401004};
    const uint8_t lengths[] = {1, 3, 2};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loop.instructions[i].address, addresses[i]);
        EXPECT_EQ(loop.instructions[i].length, lengths[i]);
        const std::vector<uint8_t> bytes = platform.Peek(addresses[i], StepCodeSize);
        EXPECT_EQ(std::memcmp(loop.instructions[i].code, bytes.data(), StepCodeSize), 0);
    }
    // Nothing can be read: no block.
    CodeBlock none;
    EXPECT_FALSE(DecodeBlock(session, 0x401FF0, none));
    EXPECT_FALSE(DecodeBlock(session, 0x500000, none));
}

TEST_F(BlockTest, TheDebuggersOwnInt3sAreDecodedAsTheCodeTheyReplaced) {
    ASSERT_TRUE(ArmFrontier(session, 0x401004));
    UserBreakpoint(0x401001);
    EXPECT_EQ(Byte(0x401001), Int3Opcode);
    EXPECT_EQ(Byte(0x401004), Int3Opcode);
    const CodeBlock block = Decoded(0x401000);
    ASSERT_EQ(block.instructions.size(), 3u);
    EXPECT_EQ(block.end, BlockEnd::Branch);
    EXPECT_EQ(block.instructions[1].code[0], 0x83);
    EXPECT_EQ(block.instructions[2].code[0], 0x72);
}

TEST_F(BlockTest, SuccessorsAreTheDirectTargetsAndFallThroughs) {
    struct Case {
        uint32_t start;
        bool tracedInto;
        std::vector<uint32_t> successors;
    };
    const Case cases[] = {
        {0x401000, false, {0x401000, 0x401006}},
        {0x401010, false, {0x401020}},
        {0x401020, true, {0x401040, 0x401026}},
        {0x401020, false, {0x401026}},  // a named call: only its return address
        {0x401030, false, {}},
        {0x401040, false, {}},
        {0x401050, true, {}},
        {0x401060, false, {}},
        {0x401100, false, {0x401100 + MaxBlockInstructions}},
    };
    for (const Case& c : cases) {
        uint32_t successors[2] = {};
        const int count = BlockSuccessors(Decoded(c.start), c.tracedInto, successors);
        EXPECT_EQ(std::vector<uint32_t>(successors, successors + count), c.successors)
            << std::hex << c.start;
    }
    EXPECT_FALSE(NeedsTransferStop(BlockEnd::Jump));
    EXPECT_FALSE(NeedsTransferStop(BlockEnd::Branch));
    EXPECT_FALSE(NeedsTransferStop(BlockEnd::Call));
    EXPECT_FALSE(NeedsTransferStop(BlockEnd::Cut));
    EXPECT_FALSE(NeedsTransferStop(BlockEnd::Return));
    EXPECT_TRUE(NeedsTransferStop(BlockEnd::IndirectJump));
    EXPECT_TRUE(NeedsTransferStop(BlockEnd::IndirectCall));
    EXPECT_TRUE(NeedsTransferStop(BlockEnd::Trap));
}

TEST_F(BlockTest, FrontierStopsAreArmedOnlyOnCodeNotRecorded) {
    // Recorded already: nothing is written.
    StepEntry recorded{};
    recorded.address = 0x401010;
    session.stepIndex.emplace(recorded.address, recorded);
    EXPECT_TRUE(ArmFrontier(session, 0x401010));
    EXPECT_EQ(Byte(0x401010), 0xEB);
    EXPECT_TRUE(session.blocks.stops.empty());

    // Armed once, its byte saved; the views show that byte, the code page keeps its protection.
    EXPECT_TRUE(ArmFrontier(session, 0x401020));
    EXPECT_TRUE(ArmFrontier(session, 0x401020));
    ASSERT_EQ(session.blocks.stops.size(), 1u);
    EXPECT_EQ(session.blocks.stops.at(0x401020).savedByte, 0x90);
    EXPECT_EQ(Byte(0x401020), Int3Opcode);
    EXPECT_EQ(ShownCodeByte(session, 0x401020, Int3Opcode), 0x90);
    EXPECT_EQ(platform.ProtectionOf(0x401020), static_cast<uint32_t>(PAGE_EXECUTE_READ));
    EXPECT_TRUE(FindInt3At(session, 0x401020) == nullptr) << "BPL does not list it";

    EXPECT_TRUE(LiftBlockStop(session, 0x401020, FrontierRole));
    EXPECT_EQ(Byte(0x401020), 0x90);
    EXPECT_TRUE(session.blocks.stops.empty());
    EXPECT_TRUE(LiftBlockStop(session, 0x401020, FrontierRole)) << "nothing to lift";

    // Memory that cannot be read or written gets no stop.
    EXPECT_FALSE(ArmFrontier(session, 0x500000));
    platform.failWriteMemory = true;
    EXPECT_FALSE(ArmFrontier(session, 0x401030));
    EXPECT_TRUE(session.blocks.stops.empty());
}

TEST_F(BlockTest, AUsersBreakpointAndAStopAtOneAddressKeepTheRealByte) {
    // The user's BP comes second: it saves the real byte, and clearing it leaves the stop.
    ASSERT_TRUE(ArmFrontier(session, 0x401030));
    UserBreakpoint(0x401030);
    ASSERT_NE(FindInt3At(session, 0x401030), nullptr);
    EXPECT_EQ(FindInt3At(session, 0x401030)->savedByte, 0x8B);
    CommandRecord clear{};
    std::snprintf(clear.slot[1], sizeof clear.slot[1], "%X", FindInt3At(session, 0x401030)->id);
    ClearInt3Breakpoint(session, &clear);
    EXPECT_EQ(Byte(0x401030), Int3Opcode);
    EXPECT_TRUE(LiftBlockStop(session, 0x401030, FrontierRole));
    EXPECT_EQ(Byte(0x401030), 0x8B);

    // The user's BP comes first: the stop takes its saved byte, and lifting the stop leaves the
    // user's INT3.
    UserBreakpoint(0x401040);
    ASSERT_TRUE(ArmBlockStop(session, 0x401040, TransferRole));
    EXPECT_EQ(session.blocks.stops.at(0x401040).savedByte, 0xFF);
    EXPECT_TRUE(LiftBlockStop(session, 0x401040, TransferRole));
    EXPECT_EQ(Byte(0x401040), Int3Opcode);
    EXPECT_EQ(FindInt3At(session, 0x401040)->savedByte, 0xFF);
}

TEST_F(BlockTest, RecordingABlockLiftsTheFrontierOnItsBytes) {
    // Stops at the block's instructions and inside one of them; a transfer stop is kept, and
    // one past the block is left.
    for (const uint32_t address : {0x401000u, 0x401002u, 0x401004u, 0x401006u}) {
        ASSERT_TRUE(ArmFrontier(session, address));
    }
    ASSERT_TRUE(ArmBlockStop(session, 0x401004, TransferRole));
    EXPECT_TRUE(LiftFrontierInside(session, Decoded(0x401000)));
    EXPECT_EQ(session.blocks.stops.size(), 2u);
    EXPECT_EQ(session.blocks.stops.count(0x401004), 1u);
    EXPECT_EQ(session.blocks.stops.count(0x401006), 1u);
    EXPECT_EQ(platform.Peek(0x401000, 4), (std::vector<uint8_t>{0x41, 0x83, 0xF9, 0x05}));
}

TEST_F(BlockTest, TheReturnAddressesOfOlderFramesGetFrontierStops) {
    // The stack: a return address (after CALL 00401040 at 00401021), a code address that
    // follows no call, a data address and a small number; the region ends the scan.
    constexpr uint32_t Stack = 0x300000;
    platform.AddRegion(Stack, 0x1000, PAGE_READWRITE);
    session.context.Esp = Stack + 0xFF0;
    Put32(Stack + 0xFF0, 0x401026);
    Put32(Stack + 0xFF4, 0x401031);
    Put32(Stack + 0xFF8, DataSlot + 4);
    Put32(Stack + 0xFFC, 3);
    ArmOlderReturnAddresses(session);
    ASSERT_EQ(session.blocks.stops.size(), 1u);
    EXPECT_EQ(session.blocks.stops.count(0x401026), 1u);
    EXPECT_EQ(Byte(0x401026), Int3Opcode);
}

TEST_F(BlockTest, IndirectTransfersGoWhereTheRegistersOfTheStopSay) {
    session.context.Esp = DataSlot + 0x100;
    Put32(DataSlot + 0x100, 0x401234);
    session.context.Eax = 0x401555;
    Put32(DataSlot, 0x7B801000);
    Put32(0x401555 + 8, 0x401777);
    EXPECT_EQ(TransferTarget(session, Decoded(0x401030)), 0x401234u);  // RETN
    EXPECT_EQ(TransferTarget(session, Decoded(0x401090)), 0x401234u);  // RETN 8
    EXPECT_EQ(TransferTarget(session, Decoded(0x401040)), 0x401555u);  // JMP EAX
    EXPECT_EQ(TransferTarget(session, Decoded(0x401058)), 0x7B801000u);  // JMP [403000]

    EXPECT_EQ(TransferTarget(session, Decoded(0x401050)), 0x401777u);  // CALL [EAX+8]

    // The slot cannot be read.
    session.context.Eax = 0x600000;
    EXPECT_EQ(TransferTarget(session, Decoded(0x401050)), 0u);
    EXPECT_EQ(platform.output, "ReadProcessMemory error");
    // Direct transfers and traps have no target of this kind.
    EXPECT_EQ(TransferTarget(session, Decoded(0x401000)), 0u);
    EXPECT_EQ(TransferTarget(session, Decoded(0x401060)), 0u);
    // A stack that cannot be read.
    session.context.Esp = 0x600000;
    EXPECT_EQ(TransferTarget(session, Decoded(0x401030)), 0u);
}

// The operand is computed from its base, index and scale; a segment the text writes leaves the
// target unknown (a single step sees it), a DS prefix it does not write does not.
TEST_F(BlockTest, IndirectTargetsComeFromTheOperandsAndTheRegisters) {
    struct Case {
        uint32_t address;
        std::vector<uint8_t> code;
        BlockEnd end;
        uint32_t target;
    };
    const Case cases[] = {
        {0x4010A0, {0xFF, 0x54, 0x86, 0x08}, BlockEnd::IndirectCall, 0x401777},  // CALL [ESI+EAX*4+8]
        {0x4010B0, {0x2E, 0xFF, 0x25, 0x00, 0x30, 0x40, 0x00}, BlockEnd::IndirectJump, 0},  // JMP CS:[403000]
        {0x4010C0, {0x3E, 0xFF, 0x25, 0x00, 0x30, 0x40, 0x00}, BlockEnd::IndirectJump, 0x7B801000},
        {0x4010D0, {0x66, 0xFF, 0xE0}, BlockEnd::IndirectJump, 0x1555},  // JMP AX
        {0x4010E0, {0x66, 0xE8, 0x00, 0x01}, BlockEnd::Call, 0},  // CALL with a 16-bit destination
    };
    session.context.Eax = 0x7B801555;
    session.context.Esi = 0x403100 - 8 - 4 * session.context.Eax;
    Put32(0x403100, 0x401777);
    Put32(DataSlot, 0x7B801000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        platform.Poke(c.address, c.code);
        // Code that changed since the last read: another stop.
        ForgetEventKnowledge(session);
        const CodeBlock block = Decoded(c.address);
        EXPECT_EQ(block.end, c.end);
        EXPECT_EQ(TransferTarget(session, block), c.target);
    }
    EXPECT_EQ(Decoded(0x4010E0).target, 0x4011E4u);
    EXPECT_EQ(platform.output, "");
}

}  // namespace
}  // namespace stepwise
