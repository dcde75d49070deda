// The decoder: text, dump, length, remark and numeric fields of the edge cases of the decoder,
// the table and the operand decoders; the effect of each decoder option; the modes; and the
// bounds of the byte block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "disasm/disasm.h"

namespace stepwise::disasm {
namespace {

// Added by the decoder to near targets in the text but not to the jumpTarget field: E8 00 10 00 00
// at address 0 has target 0x1005 and reads CALL 10002005.
constexpr uint32_t Bias = 0x10001000;

// Turns a hex string into bytes by pairing digits. Characters other than 0-9 and A-F are skipped,
// which includes lower-case letters, so the tables must use upper case. An odd digit at the end is
// dropped, and an empty string gives an empty vector.
std::vector<uint8_t> Bytes(const char* hex) {
    std::vector<uint8_t> out;
    // Holds the first digit of a pair, or -1 while none is waiting. Skipped characters don't reset
    // it, so spaces may stand anywhere.
    int high = -1;
    for (const char* p = hex; *p != 0; ++p) {
        int d = -1;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            // The shift binds tighter than the bitwise or: digits 8 and B give 0x80 | 0x0B = 0x8B.
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    return out;
}

using Field = uint32_t DisasmResult::*;
using FieldValue = std::pair<Field, uint32_t>;

// One row of the tables: the input bytes and what the decoder must report for them. The last two
// members have defaults, so a row normally ends after its field list and only an unusual block
// size or mode is spelled out.
struct Case {
    const char* bytes;
    // Compared only in the text modes, so a SizeOnly row can leave it empty.
    const char* text;
    const char* dump;       // null: not checked
    // The value returned by Disassemble. For a command that is cut short it still counts the
    // prefix and opcode bytes, as in B8 78 56, which gives 1 with error 2.
    uint32_t length;
    const char* remark;     // null: not checked
    int errorCode;
    // Only the fields listed here are compared; an empty list says nothing about the numeric
    // fields.
    std::vector<FieldValue> fields;
    int size = -1;          // -1: the number of bytes given
    int mode = NamedText;
};

// Decodes the case's bytes from a block of exactly `size` bytes, so that a read past the end
// shows under the address sanitizer.
uint32_t Decode(const Case& c, DisasmResult& r) {
    std::vector<uint8_t> bytes = Bytes(c.bytes);
    // A row may declare a block smaller than its bytes, never larger, because the copy below would
    // then run past the vector. E8 00 10 00 00 with size 4 loses its last byte and must report
    // error 2.
    const uint32_t size = c.size < 0 ? static_cast<uint32_t>(bytes.size()) : static_cast<uint32_t>(c.size);
    std::vector<uint8_t> block(bytes.begin(), bytes.begin() + size);
    // Fills the result with a recognisable pattern. A field the decoder forgets to write then
    // reads 0x55555555 and fails a row that expects 0, instead of passing by luck.
    std::memset(&r, 0x55, sizeof r);
    // The empty block is passed as a null pointer with size 0, which the decoder must accept. The
    // command's address is 0, so near targets come out as plain offsets from its first byte.
    return Disassemble(block.empty() ? nullptr : block.data(), size, 0, &r, c.mode, Bias);
}

// Decodes one row and compares the result. It uses only EXPECT checks, so a mismatch is reported
// and the remaining checks and rows still run.
void Check(const Case& c) {
    // The rows are checked in a loop, so a failure's line number doesn't tell which row it came
    // from; the trace adds the bytes.
    SCOPED_TRACE(std::string("bytes ") + c.bytes);
    DisasmResult r;
    const uint32_t length = Decode(c, r);
    EXPECT_EQ(length, c.length);
    // Below FullText the decoder leaves the text fields alone. They would still hold the 0x55 fill
    // without a terminator, so comparing them as strings would read on past the field.
    if (c.mode >= FullText) {
        EXPECT_STREQ(r.text, c.text);
        if (c.dump != nullptr) {
            EXPECT_STREQ(r.hexDump, c.dump);
        }
    }
    // This check doesn't depend on the mode, so a row for a mode that leaves the remark unwritten
    // must pass null, as the SizeOnly row does.
    if (c.remark != nullptr) {
        EXPECT_STREQ(r.remark, c.remark);
    }
    EXPECT_EQ(r.errorCode, c.errorCode);
    for (const FieldValue& f : c.fields) {
        // A pointer to member carries no name that could be printed. The distance in bytes from
        // the start of the result identifies the failing field instead.
        const auto offset = reinterpret_cast<const char*>(&(r.*f.first)) - reinterpret_cast<const char*>(&r);
        SCOPED_TRACE("field at offset " + std::to_string(offset));
        EXPECT_EQ(r.*f.first, f.second);
    }
}

// Short names keep the rows readable. The low bits of this value carry extra marks beside the
// kind: SHL EAX,1F gives 0x01, while SHL EAX,20 with its out-of-range count gives 0x09.
constexpr Field Kind = &DisasmResult::commandKind;
// A kind of operand, not a plain size: MOV EAX,[EBP+8] gives 4 and FLD DWORD PTR [EBP+8] gives 5,
// though both access four bytes. Register-only commands such as MOV EBP,ESP give 0.
constexpr Field Memory = &DisasmResult::memoryKind;
// A 66, F3 or F2 byte that selects the command isn't counted: 66 0F 6F gives 0, and 64 66 0F 6F
// gives 1 for the FS prefix.
constexpr Field Prefixes = &DisasmResult::prefixCount;
// A base register without an index counts as scale 1, and an address made of a constant alone
// gives 0. [EAX+ECX*4+10] gives 4.
constexpr Field Scale = &DisasmResult::indexScale;
// Near targets wrap modulo 2^32: 75 F0 is 2 - 0x10 = 0xFFFFFFF2, and adding Bias to it gives the
// 10000FF2 of the text. Far jumps and calls store their offset unchanged.
constexpr Field Target = &DisasmResult::jumpTarget;
// Set for an indirect jump through [EAX*4+10001000], but 0 when the scale is 2 or 8, when no
// register takes part, or when a MOV uses the same address.
constexpr Field Switch = &DisasmResult::switchTable;
// The displacement after sign extension, so FC in [EBP-4] is stored as 0xFFFFFFFC.
constexpr Field AddressConst = &DisasmResult::addressConstant;
// Widened to the operand's size: FF is 0xFF for the byte operation 82 C8 and 0xFFFF for 66 6A. Far
// jumps keep their selector here.
constexpr Field Immediate = &DisasmResult::immediateConstant;
// Becomes 1 for a zero constant even when the text doesn't show it: 8B 4C 8D 00 prints
// [EBP+ECX*4], yet its displacement byte is 0. A relative jump to target 0 doesn't count.
constexpr Field Zero = &DisasmResult::zeroConstant;
// Counted from the command's first byte. In C7 45 FC 00 00 00 00 the four-byte constant starts
// after three bytes, so it is 3; prefixes count too, so 64 A1 gives 2.
constexpr Field RelocOffset = &DisasmResult::relocOffset;
// 4 when the command holds a 32-bit constant that could be an address. The displacement of a near
// call and the offset of a far jump leave it 0.
constexpr Field RelocSize = &DisasmResult::relocSize;
// A mask, so causes add up: F0 F0 90 gives 0x60, which is 0x40 for LOCK plus 0x20 for a
// superfluous prefix. Some bits come without a remark, such as the 0x1000 of NEG ESP.
constexpr Field Warnings = &DisasmResult::warningBits;

// DecoderOptions is global state shared by the tests. Resetting it on both sides lets a test
// change options freely without affecting the next one, whatever the order in which they run.
class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override { DecoderOptions = DecoderOptionSet{}; }
    void TearDown() override { DecoderOptions = DecoderOptionSet{}; }
};

// A prefix that repeats its group is returned as a command of its own. 66 66 90 gives length 1 and
// PREFIX DATASIZE:, so a caller that steps by the length meets 66 90 next. 2E 3E behaves alike
// because both are segment prefixes.
TEST_F(DecoderTest, CommandsPrefixesAndErrors) {
    // Neighbouring rows differ in one respect to pin down a boundary. F3 C3 followed by another
    // byte is an unknown command, but as the last two bytes of the block it is one that crosses
    // the end. Shift counts 0 and 20 draw the remark and 1F doesn't. LEA EAX,EAX shows that an
    // illegal register is an error that still yields text and a full length.
    const std::vector<Case> cases = {
        {"8B 45 08", "MOV EAX,[EBP+8]", "8B45 08", 3, "", 0,
         {{Scale, 1}, {AddressConst, 8}, {Memory, 4}, {Kind, 0x00}, {Zero, 0}, {RelocSize, 0}}},
        {"C7 45 FC 00 00 00 00", "MOV DWORD PTR [EBP-4],0", "C745 FC 00000000", 7, "", 0,
         {{Zero, 1}, {RelocSize, 4}, {RelocOffset, 3}, {AddressConst, 0xFFFFFFFC}}},
        {"E8 00 10 00 00", "CALL 10002005", "E8 00100000", 5, "", 0,
         {{Target, 0x1005}, {Kind, 0x70}, {RelocSize, 0}}},
        {"EB FE", "JMP SHORT 10001000", "EB FE", 2, "", 0, {{Target, 0}, {Zero, 0}}},
        {"64 A1 00 00 00 00", "MOV EAX,FS:[0]", "64:A1 00000000", 6, "", 0,
         {{Prefixes, 1}, {Kind, 0x08}, {Memory, 4}, {Zero, 1}, {RelocOffset, 2}, {RelocSize, 4}}},
        {"66 66 90", "PREFIX DATASIZE:", "66:", 1, "Superfluous prefix", 0,
         {{Kind, 0x08}, {Prefixes, 1}, {Warnings, 0x20}}},
        {"F0 F0 90", "PREFIX LOCK:", "F0:", 1, "Superfluous prefix", 0, {{Warnings, 0x60}}},
        {"2E 3E 90", "PREFIX CS:", "2E:", 1, "Superfluous prefix", 0, {}},
        {"F3 C3 90", "???", "F3:C3", 2, "Unknown command", 1, {{Kind, 0xF0}}},
        {"F3 C3", "???", "F3:C3", 2, "Command crosses end of memory block", 2, {{Kind, 0xF0}}},
        {"F3 40 90", "???", "F3:40", 2, "Unknown command", 1, {}},
        {"F3 A5", "REP MOVS DWORD PTR ES:[EDI],DWORD PTR [ESI]", "F3:A5", 2, "", 0,
         {{Kind, 0xB1}, {Memory, 4}}},
        {"0F FF", "???", "0FFF", 2, "Unknown command", 1, {}},
        {"FF FF", "???", "FFFF", 2, "Unknown command", 1, {}},
        {"0F 0F C1 B4", "PFMUL MM0,MM1", "0F0FC1 B4", 4, "", 0, {{Kind, 0xE4}}},
        {"0F 0F 45 08 9E", "PFADD MM0,QWORD PTR [EBP+8]", "0F0F45 08 9E", 5, "", 0, {{Memory, 13}}},
        {"0F 0F C1", "???", "0F0F", 2, "Command crosses end of memory block", 2, {}},
        {"0F 0F C1 FF", "???", "0F0F", 2, "Unknown command", 1, {{Kind, 0xF0}}},
        {"8D C0", "LEA EAX,EAX", "8DC0", 2, "Illegal use of register", 4, {}},
        {"8E D8", "MOV DS,AX", "8ED8", 2, "Modification of segment register", 0, {{Warnings, 0x02}}},
        {"07", "POP ES", "07", 1, "Modification of segment register", 0, {{Warnings, 0x02}}},
        {"C2 02 00", "RETN 2", "C2 0200", 3, "Unaligned stack operation", 0,
         {{Immediate, 2}, {Warnings, 0x80}}},
        {"83 C4 02", "ADD ESP,2", "83C4 02", 3, "Unaligned stack operation", 0,
         {{Kind, 0x09}, {Warnings, 0x80}}},
        {"44", "INC ESP", "44", 1, "Unaligned stack operation", 0, {{Kind, 0x08}}},
        {"C1 E0 20", "SHL EAX,20", "C1E0 20", 3, "Shift constant out of range 1..31", 0,
         {{Warnings, 0x10}, {Kind, 0x09}}},
        {"C1 E0 00", "SHL EAX,0", "C1E0 00", 3, "Shift constant out of range 1..31", 0,
         {{Warnings, 0x10}, {Zero, 1}}},
        {"C1 E0 1F", "SHL EAX,1F", "C1E0 1F", 3, "", 0, {{Warnings, 0}, {Kind, 0x01}}},
        {"F4", "HLT", "F4", 1, "Privileged command", 0, {{Warnings, 0x04}}},
        {"E4 60", "IN AL,60", "E4 60", 2, "I/O command", 0, {{Warnings, 0x08}}},
        {"EA 00 20 00 10 1B 00", "JMP FAR 001B:10002000", "EA 00200010 1B00", 7, "Far jump", 0,
         {{Target, 0x10002000}, {Immediate, 0x1B}, {Warnings, 0x01}, {RelocSize, 0}}},
        {"9A 00 20 00 10 1B 00", "CALL FAR 001B:10002000", nullptr, 7, "Far call", 0, {}},
        {"CB", "RETF", "CB", 1, "Far return", 0, {{Warnings, 0x01}}},
        // The offset of an immediate far pointer follows the operand size, not the address size.
        {"66 EA 5E 65 E6 29", "JMP FAR 29E6:0000655E", "66:EA 5E65 E629", 6, "Far jump", 0,
         {{Target, 0x655E}, {Immediate, 0x29E6}}},
        {"67 9A AD 46 A2 86 E9 DF", "CALL FAR DFE9:86A246AD", "67:9A AD46A286 E9DF", 8, "Far call", 0,
         {{Target, 0x86A246AD}, {Kind, 0x78 | 0x08}}},
        {"66 EA 5E 65 E6", "???", "66:EA", 2, "Command crosses end of memory block", 2, {}},
        {"F7 DC", "NEG ESP", "F7DC", 2, "", 0, {{Warnings, 0x1000}}},
        {"F0 0F C7 C8", "LOCK CMPXCHG8B EAX", "F0:0FC7C8", 4, "Illegal use of register", 4,
         {{Warnings, 0x3040}}},
        {"0F C7 C8", "CMPXCHG8B EAX", nullptr, 3, nullptr, 4, {{Warnings, 0}}},
        {"F0 01 08", "LOCK ADD [EAX],ECX", "F0:0108", 3, "LOCK prefix", 0,
         {{Warnings, 0x40}, {Kind, 0x08}}},
        {"CD 20", "INT 20", "CD 20", 2, "", 0, {{Immediate, 0x20}, {Warnings, 0x1000}}},
        {"67 8B 00", "MOV EAX,[BX+SI]", "67:8B00", 3, "", 0, {{Kind, 0x08}, {Zero, 1}, {Scale, 1}}},
        {"26 90", "NOP", "26:90", 2, "Superfluous prefix", 0, {{Warnings, 0x20}, {Kind, 0x08}}},
        {"", "???", "", 0, "Command crosses end of memory block", 2, {}},
        {"66", "???", "66:", 1, "Command crosses end of memory block", 2, {}},
        {"0F", "???", "0F", 1, "Command crosses end of memory block", 2, {}},
        {"B8 78 56", "", nullptr, 1, nullptr, 2, {}, -1, SizeOnly},
        {"B8 78 56", "???", "B8", 1, "Command crosses end of memory block", 2, {}},
        {"8B 45", "???", "8B", 1, "Command crosses end of memory block", 2, {}},
        {"E8 00 10 00 00", "???", "E8", 1, nullptr, 2, {}, 4},
        {"0F AE F8", "SFENCE", "0FAEF8", 3, "", 0, {}},
    };
    for (const Case& c : cases) Check(c);
}

// Covers opcodes that more than one table entry could match, where the more specific one must win:
// 90 is NOP while 91 is an XCHG, and D4 0A is a bare AAM while D4 08 shows its operand. The size
// prefixes pick other mnemonics, as 66 98 turns CWDE into CBW and 67 E3 turns JECXZ into JCXZ.
TEST_F(DecoderTest, TableOverlapsAndVariants) {
    // With an operand-size prefix the target is cut to 16 bits: 66 E9 FD FF is 4 + 0xFFFD =
    // 0x10001, which becomes 1. The address-size prefix only lengthens a loop command, so E2 FE
    // goes to offset 0 and 67 E2 FE to offset 1. A control register moved to or from memory, as in
    // 0F 20 00, has no encoding and must be unknown.
    const std::vector<Case> cases = {
        {"90", "NOP", "90", 1, "", 0, {}},
        {"91", "XCHG EAX,ECX", "91", 1, "", 0, {}},
        {"87 C0", "XCHG EAX,EAX", "87C0", 2, "", 0, {}},
        {"D4 0A", "AAM", "D40A", 2, "", 0, {}},
        {"D4 08", "AAM 8", "D4 08", 2, "", 0, {}},
        {"D8 C1", "FADD ST(0),ST(1)", "D8C1", 2, "", 0, {{Memory, 0}}},
        {"0F 20 C0", "MOV EAX,CR0", "0F20C0", 3, "", 0, {}},
        {"0F 22 D8", "MOV CR3,EAX", "0F22D8", 3, "Privileged command", 0, {}},
        {"0F 21 F8", "MOV EAX,DR7", "0F21F8", 3, "Privileged command", 0, {}},
        {"0F 20 00", "???", "0F20", 2, "Unknown command", 1, {}},
        {"0F AE 38", "CLFLUSH BYTE PTR [EAX]", "0FAE38", 3, "", 0, {{Memory, 1}}},
        {"82 C8 FF", "OR AL,FF", "82C8 FF", 3, "", 0, {{Immediate, 0xFF}}},
        {"82 C0 FF", "ADD AL,FF", "82C0 FF", 3, "", 0, {{Immediate, 0xFF}}},
        {"83 C8 FF", "OR EAX,FFFFFFFF", "83C8 FF", 3, "", 0, {}},
        {"6A FF", "PUSH -1", "6A FF", 2, "", 0, {}},
        {"66 6A FF", "PUSH FFFF", "66:6A FF", 3, "", 0, {{Immediate, 0xFFFF}}},
        {"68 00 10 00 10", "PUSH 10001000", "68 00100010", 5, "", 0,
         {{Immediate, 0x10001000}, {RelocOffset, 1}, {RelocSize, 4}}},
        {"60", "PUSHAD", nullptr, 1, "", 0, {}},
        {"66 60", "PUSHA", nullptr, 2, "", 0, {}},
        {"98", "CWDE", nullptr, 1, "", 0, {}},
        {"66 98", "CBW", nullptr, 2, "", 0, {}},
        {"E3 00", "JECXZ SHORT 10001002", nullptr, 2, "", 0, {}},
        {"67 E3 00", "JCXZ SHORT 10001003", nullptr, 3, "", 0, {{Kind, 0x68}}},
        {"E2 FE", "LOOPD SHORT 10001000", "E2 FE", 2, "", 0, {}},
        {"67 E2 FE", "LOOP SHORT 10001001", "67:E2 FE", 3, "", 0, {}},
        {"E1 FE", "LOOPDE SHORT 10001000", nullptr, 2, "", 0, {}},
        {"0F 84 00 10 00 00", "JE 10002006", "0F84 00100000", 6, "", 0, {{Target, 0x1006}}},
        {"66 E9 FD FF", "JMP 10001001", "66:E9 FDFF", 4, "", 0, {{Target, 1}}},
        {"75 F0", "JNZ SHORT 10000FF2", nullptr, 2, "", 0, {{Target, 0xFFFFFFF2}}},
        {"C3", "RETN", "C3", 1, "", 0, {{Kind, 0x80}}},
        {"0F A1", "POP FS", "0FA1", 2, "Modification of segment register", 0, {{Kind, 0x28}}},
        {"0F A8", "PUSH GS", "0FA8", 2, "", 0, {}},
        {"9F", "LAHF", "9F", 1, "", 0, {}},
        {"A4", "MOVS BYTE PTR ES:[EDI],BYTE PTR [ESI]", "A4", 1, "", 0, {{Memory, 1}, {Scale, 1}}},
        {"67 A5", "MOVS DWORD PTR ES:[DI],DWORD PTR [SI]", "67:A5", 2, "", 0, {}},
        {"F3 AB", "REP STOS DWORD PTR ES:[EDI]", "F3:AB", 2, "", 0, {}},
        {"6C", "INS BYTE PTR ES:[EDI],DX", "6C", 1, "I/O command", 0, {}},
        {"0F C8", "BSWAP EAX", "0FC8", 2, "", 0, {}},
        {"0F B6 C1", "MOVZX EAX,CL", "0FB6C1", 3, "", 0, {}},
        {"0F BF 45 08", "MOVSX EAX,WORD PTR [EBP+8]", "0FBF45 08", 4, "", 0, {{Memory, 2}}},
        {"6B C0 FF", "IMUL EAX,EAX,-1", "6BC0 FF", 3, "", 0, {}},
        {"C8 10 00 00", "ENTER 10,0", "C8 100000", 4, "", 0, {{Immediate, 0x10}, {Zero, 1}}},
        {"0F 01 15 00 10 00 10", "LGDT [10001000]", nullptr, 7, "Privileged command", 0,
         {{Memory, 6}}},
        {"DF E0", "FSTSW AX", "DFE0", 2, "", 0, {}},
        {"0F D7 C1", "PMOVMSKB EAX,MM1", "0FD7C1", 3, "", 0, {}},
        {"0F C5 C1 03", "PEXTRW EAX,MM1,3", "0FC5C1 03", 4, "", 0, {}},
        {"0F C5 00 03", "PEXTRW EAX,QWORD PTR [EAX],3", "0FC500 03", 4, "Memory address not allowed",
         5, {{Memory, 8}}},
        {"0F F7 00", "MASKMOVQ MM0,QWORD PTR [EAX]", "0FF700", 3, "Memory address not allowed", 5,
         {{Memory, 8}}},
        {"0F F7 C1", "MASKMOVQ MM0,MM1", nullptr, 3, "", 0, {}},
        {"0F 71 D0 04", "PSRLW MM0,4", "0F71D0 04", 4, "", 0, {}},
    };
    for (const Case& c : cases) Check(c);
}

// Pins where a constant switches between signed and unsigned text. In an address, FFFFC001 prints
// as -3FFF but FFFFC000 stays unsigned. As an immediate of ADD, FFFFC000 still prints as -4000 and
// FFFFBFFF doesn't. AND prints the same FFFFC000 unsigned, and a 16-bit address does so as well:
// [BP+FFF8].
TEST_F(DecoderTest, OperandTexts) {
    // A segment prefix appears only when it differs from the default of the address: 3E is silent
    // before [EAX], which uses DS anyway, but gives DS:[EBP+8] because EBP defaults to SS. The
    // second byte of 04 24 and 24 25 is a SIB byte that names no index; the latter has no base
    // either, so its scale is 0.
    const std::vector<Case> cases = {
        {"89 E5", "MOV EBP,ESP", "89E5", 2, "", 0, {{Memory, 0}, {Scale, 0}}},
        {"8B 04 24", "MOV EAX,[ESP]", "8B0424", 3, "", 0, {{Scale, 1}}},
        {"8B 04 85 00 10 00 10", "MOV EAX,[EAX*4+10001000]", "8B0485 00100010", 7, "", 0,
         {{Scale, 4}, {RelocSize, 4}, {RelocOffset, 3}, {Switch, 0}}},
        {"FF 24 85 00 10 00 10", "JMP [EAX*4+10001000]", "FF2485 00100010", 7, "", 0,
         {{Switch, 0x10001000}, {Scale, 4}}},
        {"FF 24 45 00 10 00 10", "JMP [EAX*2+10001000]", nullptr, 7, "", 0, {{Switch, 0}, {Scale, 2}}},
        {"FF 24 C5 00 10 00 10", "JMP [EAX*8+10001000]", nullptr, 7, "", 0, {{Switch, 0}}},
        {"FF A4 24 00 10 00 10", "JMP [ESP+10001000]", nullptr, 7, "", 0, {{Switch, 0x10001000}}},
        {"FF 25 00 10 00 10", "JMP [10001000]", nullptr, 6, "", 0, {{Switch, 0}, {Scale, 0}}},
        {"FF 24 25 00 10 00 10", "JMP [10001000]", nullptr, 7, "", 0, {{Switch, 0}, {Scale, 0}}},
        {"8B 44 24 FC", "MOV EAX,[ESP-4]", "8B4424 FC", 4, "", 0, {}},
        {"8B 80 00 C0 FF FF", "MOV EAX,[EAX+FFFFC000]", nullptr, 6, "", 0, {}},
        {"8B 80 01 C0 FF FF", "MOV EAX,[EAX-3FFF]", nullptr, 6, "", 0, {}},
        {"8B 44 88 10", "MOV EAX,[EAX+ECX*4+10]", nullptr, 4, "", 0, {{Scale, 4}}},
        {"8B 44 24 10", "MOV EAX,[ESP+10]", nullptr, 4, "", 0, {}},
        {"8B 4C 8D 00", "MOV ECX,[EBP+ECX*4]", nullptr, 4, "", 0, {{Zero, 1}}},
        {"83 C0 C0", "ADD EAX,-40", "83C0 C0", 3, "", 0, {{Immediate, 0xFFFFFFC0}}},
        {"25 00 C0 FF FF", "AND EAX,FFFFC000", "25 00C0FFFF", 5, "", 0, {}},
        {"05 00 C0 FF FF", "ADD EAX,-4000", "05 00C0FFFF", 5, "", 0, {}},
        {"05 FF BF FF FF", "ADD EAX,FFFFBFFF", nullptr, 5, "", 0, {}},
        {"67 66 8B 46 F8", "MOV AX,[BP+FFF8]", "67:66:8B46 F8", 5, "", 0, {{Prefixes, 2}}},
        {"67 8B 06 34 12", "MOV EAX,[1234]", "67:8B06 3412", 5, "", 0,
         {{AddressConst, 0x1234}, {Scale, 0}}},
        {"67 8B 46 00", "MOV EAX,[BP]", nullptr, 4, "", 0, {{Zero, 1}}},
        // A 16-bit register address has its scale before its displacement is read; a 32-bit one
        // only after.
        {"67 8B 40", "???", "67:8B", 2, "Command crosses end of memory block", 2,
         {{Scale, 1}, {Memory, 4}}},
        {"8B 40", "???", "8B", 1, "Command crosses end of memory block", 2, {{Scale, 0}, {Memory, 4}}},
        {"3E 8B 00", "MOV EAX,[EAX]", "3E:8B00", 3, "", 0, {}},
        {"26 8B 00", "MOV EAX,ES:[EAX]", "26:8B00", 3, "", 0, {}},
        {"3E 8B 45 08", "MOV EAX,DS:[EBP+8]", nullptr, 4, "", 0, {}},
        {"A1 00 10 00 10", "MOV EAX,[10001000]", "A1 00100010", 5, "", 0,
         {{AddressConst, 0x10001000}, {Memory, 4}}},
        {"A2 00 10 00 10", "MOV [10001000],AL", nullptr, 5, "", 0, {{Memory, 1}}},
        {"A0 00 10", "???", "A0", 1, "Command crosses end of memory block", 2, {}},
        {"D9 45 08", "FLD DWORD PTR [EBP+8]", "D945 08", 3, "", 0, {{Memory, 5}}},
        {"DD 45 08", "FLD QWORD PTR [EBP+8]", nullptr, 3, "", 0, {{Memory, 7}}},
        {"DB 6D 08", "FLD TBYTE PTR [EBP+8]", nullptr, 3, "", 0, {{Memory, 9}}},
        {"DF 65 08", "FBLD TBYTE PTR [EBP+8]", nullptr, 3, "", 0, {{Memory, 10}}},
        {"DD 75 00", "FSAVE [EBP]", "DD75 00", 3, "", 0, {{Memory, 0}, {Zero, 1}}},
        {"D9 C0", "FLD ST(0)", "D9C0", 2, "", 0, {}},
        {"0F 6F 45 08", "MOVQ MM0,QWORD PTR [EBP+8]", "0F6F45 08", 4, "", 0, {{Memory, 8}}},
        {"0F 6E C0", "MOVD MM0,EAX", nullptr, 3, "", 0, {}},
        {"FF 2D 00 10 00 10", "JMP FAR FWORD PTR [10001000]", nullptr, 6, "Far jump", 0,
         {{Warnings, 0x01}, {Memory, 6}}},
        {"FF 5D 08", "CALL FAR FWORD PTR [EBP+8]", nullptr, 3, "Far call", 0, {}},
        {"0F B2 C0", "LSS EAX,EAX", "0FB2C0", 3, "Illegal use of register", 4, {}},
        {"C4 45 08", "LES EAX,[EBP+8]", nullptr, 3, "Modification of segment register", 0,
         {{Memory, 6}}},
        {"62 45 08", "BOUND EAX,[EBP+8]", nullptr, 3, "", 0, {{Memory, 0}}},
        {"D7", "XLAT BYTE PTR [EBX+AL]", "D7", 1, "", 0, {{Memory, 1}}},
        {"AC", "LODS BYTE PTR [ESI]", "AC", 1, "", 0, {}},
        {"AA", "STOS BYTE PTR ES:[EDI]", "AA", 1, "", 0, {}},
        {"64 A4", "MOVS BYTE PTR ES:[EDI],BYTE PTR FS:[ESI]", "64:A4", 2, "", 0, {{Kind, 0x09}}},
        {"8C F8", "MOV AX,SEG?", "8CF8", 2, "Undefined segment register", 3, {}},
        {"8E 38", "MOV SEG?,[EAX]", "8E38", 2, "Undefined segment register", 3, {}},
        {"D1 E0", "SHL EAX,1", "D1E0", 2, "", 0, {{Immediate, 1}}},
        {"D3 E0", "SHL EAX,CL", "D3E0", 2, "", 0, {}},
        {"D9 C9", "FXCH ST(1)", "D9C9", 2, "", 0, {}},
        {"DE C1", "FADDP ST(1),ST(0)", "DEC1", 2, "", 0, {}},
        {"FF E0", "JMP EAX", "FFE0", 2, "", 0, {{Memory, 0}}},
        {"66 FF 20", "JMP [EAX]", "66:FF20", 3, "", 0, {{Memory, 0}}},
        {"0F 18 00", "PREFETCHNTA QWORD PTR [EAX]", nullptr, 3, "", 0, {}},
        {"0F AE 00", "FXSAVE [EAX]", nullptr, 3, "", 0, {}},
        {"D9 30", "FSTENV [EAX]", nullptr, 2, "", 0, {}},
        {"C6 45 FC 80", "MOV BYTE PTR [EBP-4],80", nullptr, 4, "", 0, {}},
    };
    for (const Case& c : cases) Check(c);
}

// The extension table: mandatory prefixes, the three-byte maps, VEX and EVEX, and the
// supplement's encodings of the instruction table's commands.
TEST_F(DecoderTest, ExtensionTableCommands) {
    // The one-byte displacement of EVEX counts in units of the memory operand. With a full ZMM
    // operand 01 means 0x40, with a four-byte broadcast it means 4, and 02 means 8. A fourth
    // register operand sits in the high half of the last byte, so 20 names XMM2. XBEGIN counts
    // from its end like a near jump: 6 + 0x100 = 0x106.
    const std::vector<Case> cases = {
        // A 66, F3 or F2 byte that selects the command is part of its code, not a prefix.
        {"66 0F 6F 45 08", "MOVDQA XMM0,XMMWORD PTR [EBP+8]", "660F6F45 08", 5, "", 0,
         {{Prefixes, 0}, {Memory, 16}, {AddressConst, 8}, {Kind, 0xD0}}},
        {"F3 0F 6F 00", "MOVDQU XMM0,XMMWORD PTR [EAX]", "F30F6F00", 4, "", 0, {{Prefixes, 0}}},
        {"0F 28 C1", "MOVAPS XMM0,XMM1", "0F28C1", 3, "", 0, {{Memory, 0}}},
        {"F3 0F 10 45 08", "MOVSS XMM0,DWORD PTR [EBP+8]", nullptr, 5, "", 0, {{Memory, 5}}},
        {"F2 0F 59 00", "MULSD XMM0,QWORD PTR [EAX]", nullptr, 4, "", 0, {{Memory, 7}}},
        {"F3 0F B8 C1", "POPCNT EAX,ECX", "F30FB8C1", 4, "", 0, {{Prefixes, 0}}},
        {"F3 90", "PAUSE", "F390", 2, "", 0, {{Prefixes, 0}}},
        // Beside a selecting byte, the other prefixes keep their meaning.
        {"66 F3 0F B8 C1", "POPCNT AX,CX", "66:F30FB8C1", 5, "", 0, {{Prefixes, 1}}},
        {"64 66 0F 6F 00", "MOVDQA XMM0,XMMWORD PTR FS:[EAX]", "64:660F6F00", 5, "", 0,
         {{Prefixes, 1}, {Kind, 0xD8}}},
        {"66 0F 1F 44 00 00", "NOP WORD PTR [EAX+EAX],AX", "66:0F1F4400 00", 6, "", 0,
         {{Prefixes, 1}, {Memory, 2}}},
        {"2E 0F 28 C1", "MOVAPS XMM0,XMM1", nullptr, 4, "Superfluous prefix", 0, {{Warnings, 0x20}}},
        // The padding of compilers: a long NOP takes a 66 that comes again (66 66 90 does not).
        {"66 66 2E 0F 1F 84 00 00 00 00 00", "NOP WORD PTR CS:[EAX+EAX],AX",
         "66:66:2E:0F1F8400 00000000", 11, "Superfluous prefix", 0,
         {{Prefixes, 3}, {Warnings, 0x20}, {Kind, 0x09}}},
        // Up to the processor's 15 bytes; a sixteenth makes the 66 that came again a lone prefix.
        {"66 66 66 66 66 66 2E 0F 1F 84 00 00 00 00 00", "NOP WORD PTR CS:[EAX+EAX],AX",
         "66:66:66:66:66:66:2E:0F1F8400 00000000", 15, "Superfluous prefix", 0, {{Prefixes, 7}}},
        {"66 66 66 66 66 66 66 2E 0F 1F 84 00 00 00 00 00", "PREFIX DATASIZE:", "66:", 1,
         "Superfluous prefix", 0, {}},
        // Register and memory forms of one opcode; the three-byte maps.
        {"0F 12 C1", "MOVHLPS XMM0,XMM1", nullptr, 3, "", 0, {}},
        {"0F 12 00", "MOVLPS XMM0,QWORD PTR [EAX]", nullptr, 3, "", 0, {{Memory, 8}}},
        {"66 0F 3A 0F C1 08", "PALIGNR XMM0,XMM1,8", "660F3A0FC1 08", 6, "", 0, {{Immediate, 8}}},
        {"66 0F 38 00 C1", "PSHUFB XMM0,XMM1", nullptr, 5, "", 0, {}},
        {"0F 38 00 C1", "PSHUFB MM0,MM1", nullptr, 4, "", 0, {}},
        {"66 0F 7E C0", "MOVD EAX,XMM0", nullptr, 4, "", 0, {}},
        {"0F 7E C0", "MOVD EAX,MM0", nullptr, 3, "", 0, {}},
        {"66 0F 71 D0 04", "PSRLW XMM0,4", nullptr, 5, "", 0, {}},
        {"66 0F 71 00 04", "???", nullptr, 3, "Unknown command", 1, {}},
        // Long NOPs, hints and the integer additions.
        {"0F 1F 00", "NOP DWORD PTR [EAX],EAX", "0F1F00", 3, "", 0, {}},
        {"0F 1F 84 00 00 00 00 00", "NOP DWORD PTR [EAX+EAX],EAX", "0F1F8400 00000000", 8, "", 0,
         {{Zero, 1}}},
        {"0F 18 20", "NOP DWORD PTR [EAX]", nullptr, 3, "", 0, {}},
        {"0F 0D 18", "PREFETCH BYTE PTR [EAX]", nullptr, 3, "", 0, {}},
        {"F3 0F 1E FB", "ENDBR32", "F30F1EFB", 4, "", 0, {}},
        {"0F AE E8", "LFENCE", "0FAEE8", 3, "", 0, {}},
        {"0F 01 D0", "XGETBV", nullptr, 3, "", 0, {}},
        {"0F 01 D1", "XSETBV", nullptr, 3, "Privileged command", 0, {{Warnings, 0x04}}},
        {"0F 38 F0 45 08", "MOVBE EAX,[EBP+8]", nullptr, 5, "", 0, {}},
        {"F2 0F 38 F1 C1", "CRC32 EAX,ECX", nullptr, 5, "", 0, {}},
        {"0F C7 F0", "RDRAND EAX", nullptr, 3, "", 0, {}},
        // The supplement: other encodings of the instruction table's commands.
        {"F6 C8 05", "TEST AL,5", nullptr, 3, "", 0, {{Immediate, 5}}},
        {"D0 F0", "SHL AL,1", nullptr, 2, "", 0, {}},
        {"DC D1", "FCOM ST(1)", nullptr, 2, "", 0, {}},
        {"DF C1", "FFREEP ST(1)", nullptr, 2, "", 0, {}},
        {"DB 48 08", "FISTTP DWORD PTR [EAX+8]", nullptr, 3, "", 0, {{Memory, 4}}},
        {"DB C8", "FCMOVNE ST(0),ST(0)", nullptr, 2, "", 0, {}},
        {"C7 F8 00 01 00 00", "XBEGIN 10001106", nullptr, 6, "", 0, {{Target, 0x106}}},
        // VEX: the length bit, three and four operands, VSIB, general registers.
        {"C5 F8 58 C1", "VADDPS XMM0,XMM0,XMM1", "C5F858C1", 4, "", 0, {}},
        {"C5 FC 58 4D 08", "VADDPS YMM1,YMM0,YMMWORD PTR [EBP+8]", "C5FC584D 08", 5, "", 0,
         {{Memory, 32}}},
        {"C5 F8 77", "VZEROUPPER", "C5F877", 3, "", 0, {}},
        {"C4 E3 79 4A C1 20", "VBLENDVPS XMM0,XMM0,XMM1,XMM2", nullptr, 6, "", 0, {}},
        {"C4 E2 6D 90 0C 85 00 10 00 10", "VPGATHERDD YMM1,DWORD PTR [YMM0*4+10001000],YMM2",
         nullptr, 10, "", 0, {{Scale, 4}, {AddressConst, 0x10001000}, {RelocOffset, 6}}},
        {"C4 E2 70 F2 C2", "ANDN EAX,ECX,EDX", nullptr, 5, "", 0, {}},
        {"C4 E2 7D 18 45 08", "VBROADCASTSS YMM0,DWORD PTR [EBP+8]", nullptr, 6, "", 0, {}},
        // A VEX byte after 66, F2, F3 or LOCK is no command; C4 and C5 with memory stay LES, LDS.
        {"66 C5 F8 58 C1", "???", "66:C5", 2, "Unknown command", 1, {}},
        {"C5 45 08", "LDS EAX,[EBP+8]", nullptr, 3, "Modification of segment register", 0, {}},
        // EVEX: masking, zeroing, rounding, broadcast, the scaled one-byte displacement.
        {"62 F1 7C 48 58 C1", "VADDPS ZMM0,ZMM0,ZMM1", "62F17C4858C1", 6, "", 0, {}},
        {"62 F1 7C 9D 58 C1", "VADDPS ZMM0{K5}{Z},ZMM0,ZMM1,{RN-SAE}", nullptr, 6, "", 0, {}},
        {"62 F1 7C 58 58 40 01", "VADDPS ZMM0,ZMM0,DWORD PTR [EAX+4]{1TO16}", nullptr, 7, "", 0,
         {{AddressConst, 4}, {Memory, 4}}},
        {"62 F1 7D 3D FE 40 02", "VPADDD YMM0{K5},YMM0,DWORD PTR [EAX+8]{1TO8}", nullptr, 7, "",
         0, {}},
        {"62 F1 7C 48 10 40 01", "VMOVUPS ZMM0,ZMMWORD PTR [EAX+40]", nullptr, 7, "", 0,
         {{AddressConst, 0x40}, {Memory, 64}}},
        {"62 F1 7C 49 11 40 01", "VMOVUPS ZMMWORD PTR [EAX+40]{K1},ZMM0", nullptr, 7, "", 0, {}},
        {"62 F1 7C 08 C2 C1 00", "VCMPPS K0,XMM0,XMM1,0", nullptr, 7, "", 0, {}},
        {"62 F2 7D 49 90 04 88", "VPGATHERDD ZMM0{K1},DWORD PTR [EAX+ZMM1*4]", nullptr, 7, "", 0,
         {}},
        {"64 62 F3 7D 48 1F 84 24 00 10 00 00 05", "VPCMPD K0,ZMM0,ZMMWORD PTR FS:[ESP+1000],5",
         "64:62F37D481F8424 00100000 05", 13, "", 0, {{AddressConst, 0x1000}, {RelocOffset, 8}}},
        {"62 F1 FD 29 FE 40 02", "???", nullptr, 5, "Unknown command", 1, {}},
        // XOP: 8F with a map field of 8 and more; W1 swaps the last two sources; 8F /0 is POP.
        {"8F E8 78 A2 C1 20", "VPCMOV XMM0,XMM0,XMM1,XMM2", "8FE878A2C1 20", 6, "", 0, {}},
        {"8F E8 F8 A2 C1 20", "VPCMOV XMM0,XMM0,XMM2,XMM1", nullptr, 6, "", 0, {}},
        {"8F E9 78 01 C9", "BLCFILL EAX,ECX", nullptr, 5, "", 0, {}},
        {"8F C0", "POP EAX", "8FC0", 2, "", 0, {}},
        // Cut short: the prefix, the opcode or the ModRM byte is missing.
        {"C5 F8", "???", "C5", 1, "Command crosses end of memory block", 2, {}},
        {"62 F1 7C 48", "???", "62", 1, "Command crosses end of memory block", 2, {}},
        {"C5 F8 58", "???", "C5", 1, "Command crosses end of memory block", 2, {}},
        {"66 0F 6F 45", "???", nullptr, 3, "Command crosses end of memory block", 2, {}},
    };
    for (const Case& c : cases) Check(c);
    // Set only after the loop, because its rows expect upper case. This row checks that the mask,
    // zeroing and rounding marks in braces are lowered along with mnemonic and registers.
    DecoderOptions.lowerCase = 1;
    Check({"62 F1 7C 9D 58 C1", "vaddps zmm0{k5}{z},zmm0,zmm1,{rn-sae}", nullptr, 6, "", 0, {}});
}

// One case (or two) for the effect of each option.
struct OptionCase {
    // A pointer to member, so one loop can set whichever option the row names.
    int32_t DecoderOptionSet::*option;
    // Usually 1; sizeLetterStyle also takes 2, which gives PUSHA where 1 gives PUSHAD.
    int32_t value;
    // The expectation with this option set and the others at their defaults.
    Case c;
};

// Many rows repeat bytes from the tests above, so the two expectations side by side show the
// option's effect. The quiet options empty the remark but leave the warning bit: with
// quietUnaligned, ADD ESP,2 has no remark and still reports 0x80. Code that reads warningBits
// therefore doesn't depend on them.
TEST_F(DecoderTest, EachOptionHasItsEffect) {
    using O = DecoderOptionSet;
    // With decodeVxdCalls, the four bytes after CD 20 become part of the command: 01 00 0A 00
    // reads as 0xA0001 and the length grows from 2 to 6. Bit 0x8000 in that number turns the call
    // into VxDJump. A block that ends inside the four bytes gives error 2, although CD 20 alone
    // would be a complete INT 20.
    const std::vector<OptionCase> cases = {
        {&O::skipLegacyDanger, 1, {"F7 DC", "NEG ESP", nullptr, 2, "", 0, {{Warnings, 0}}}},
        {&O::skipLegacyDanger, 1,
         {"F0 0F C7 C8", "LOCK CMPXCHG8B EAX", nullptr, 4, nullptr, 4, {{Warnings, 0x3040}}}},
        {&O::quietUnaligned, 1, {"83 C4 02", "ADD ESP,2", nullptr, 3, "", 0, {{Warnings, 0x80}}}},
        {&O::quietLock, 1, {"F0 01 08", "LOCK ADD [EAX],ECX", nullptr, 3, "", 0, {{Warnings, 0x40}}}},
        {&O::quietSuperfluous, 1, {"26 90", "NOP", nullptr, 2, "", 0, {{Warnings, 0x20}}}},
        {&O::quietSuperfluous, 1, {"66 66 90", "PREFIX DATASIZE:", nullptr, 1, "", 0, {}}},
        {&O::quietShift, 1, {"C1 E0 20", "SHL EAX,20", nullptr, 3, "", 0, {{Warnings, 0x10}}}},
        {&O::quietIo, 1, {"E4 60", "IN AL,60", nullptr, 2, "", 0, {}}},
        {&O::quietPrivileged, 1, {"F4", "HLT", nullptr, 1, "", 0, {}}},
        {&O::decodeVxdCalls, 1,
         {"CD 20 01 00 0A 00", "VxDCall A0001", "CD20 01000A00", 6, "", 0,
          {{Immediate, 0xA0001}, {Kind, 0x78}, {Warnings, 0x1000}, {RelocSize, 0}}}},
        {&O::decodeVxdCalls, 1, {"CD 20 01 80 0A 00", "VxDJump A8001", nullptr, 6, "", 0, {}}},
        {&O::decodeVxdCalls, 1,
         {"CD 20 01 00", "???", nullptr, 2, "Command crosses end of memory block", 2, {}}},
        {&O::quietFarAndSegment, 1, {"EA 00 20 00 10 1B 00", "JMP FAR 001B:10002000", nullptr, 7, "", 0, {}}},
        {&O::quietFarAndSegment, 1, {"8E D8", "MOV DS,AX", nullptr, 2, "", 0, {{Warnings, 0x02}}}},
        {&O::symbolicNames, 1, {"E8 00 10 00 00", "CALL 10002005", nullptr, 5, "", 0, {}}},
        {&O::sizeLetterStyle, 1, {"60", "PUSHAD", nullptr, 1, "", 0, {}}},
        {&O::sizeLetterStyle, 1, {"66 60", "PUSHAW", nullptr, 2, "", 0, {}}},
        {&O::sizeLetterStyle, 2, {"60", "PUSHA", nullptr, 1, "", 0, {}}},
        {&O::sizeLetterStyle, 2, {"66 9C", "PUSHFW", nullptr, 2, "", 0, {}}},
        {&O::shortStringForms, 1, {"F3 A5", "REP MOVSD", "F3:A5", 2, "", 0, {{Kind, 0xB0}}}},
        {&O::shortStringForms, 1, {"A4", "MOVSB", "A4", 1, "", 0, {}}},
        {&O::shortStringForms, 1, {"D7", "XLAT BYTE PTR [EBX+AL]", nullptr, 1, "", 0, {}}},
        {&O::nearKeyword, 1, {"FF E0", "JMP NEAR EAX", nullptr, 2, "", 0, {}}},
        {&O::nearKeyword, 1, {"FF 24 85 00 10 00 10", "JMP NEAR [EAX*4+10001000]", nullptr, 7, "", 0, {}}},
        {&O::alwaysShowSize, 1, {"8B 45 08", "MOV EAX,DWORD PTR [EBP+8]", nullptr, 3, "", 0, {}}},
        {&O::alwaysShowSize, 1, {"D9 30", "FSTENV (28-BYTE) PTR [EAX]", nullptr, 2, "", 0, {}}},
        {&O::alwaysShowSegment, 1, {"8B 45 08", "MOV EAX,SS:[EBP+8]", nullptr, 3, "", 0, {}}},
        {&O::spaceAfterComma, 1, {"8B 45 08", "MOV EAX, [EBP+8]", nullptr, 3, "", 0, {}}},
        {&O::padMnemonic, 1, {"8B 45 08", "MOV     EAX,[EBP+8]", nullptr, 3, "", 0, {}}},
        {&O::padMnemonic, 1,
         {"F3 A5", "REP     MOVS DWORD PTR ES:[EDI],DWORD PTR [ESI]", nullptr, 2, "", 0, {}}},
        {&O::lowerCase, 1, {"8B 45 F8", "mov eax,[ebp-8]", nullptr, 3, "", 0, {}}},
        {&O::lowerCase, 1, {"64 8B 45 1A", "mov eax,fs:[ebp+1A]", nullptr, 4, "", 0, {}}},
        {&O::lowerCase, 1, {"C7 00 AB 00 00 00", "mov dword ptr [eax],AB", nullptr, 6, "", 0, {}}},
        {&O::lowerCase, 1, {"66 66 90", "prefix datasize:", nullptr, 1, nullptr, 0, {}}},
        {&O::lowerCase, 1, {"D9 C9", "fxch st(1)", nullptr, 2, "", 0, {}}},
        {&O::lowerCase, 1, {"EB FE", "jmp short 10001000", nullptr, 2, "", 0, {}}},
        {&O::bracketSyntax, 1, {"C7 45 FC 00 00 00 00", "MOV [DWORD EBP-4],0", nullptr, 7, "", 0, {}}},
    };
    for (const OptionCase& oc : cases) {
        // Options must not pile up from row to row, so each one starts from the defaults.
        DecoderOptions = DecoderOptionSet{};
        // The dot binds tighter than .*, so oc.option is taken first and then selects the member
        // of DecoderOptions.
        DecoderOptions.*oc.option = oc.value;
        Check(oc.c);
    }
    // The last row of the loop leaves its option set. Here two options are combined on purpose, so
    // the state is cleared once and then built up.
    DecoderOptions = DecoderOptionSet{};
    DecoderOptions.alwaysShowSize = 1;
    // By default BOUND shows no operand size; this option brings out QWORD.
    Check({"62 00", "BOUND EAX,QWORD PTR [EAX]", nullptr, 2, "", 0, {}});
    DecoderOptions.bracketSyntax = 1;
    // With bracketSyntax added, the same operand reads DWORD inside the brackets, not QWORD.
    Check({"62 00", "BOUND EAX,[DWORD EAX]", nullptr, 2, "", 0, {}});
}

// Commands of all kinds, for the checks that hold for every command.
const char* const Sample[] = {
    "8B 45 08", "C7 45 FC 00 00 00 00", "E8 00 10 00 00", "64 A1 00 00 00 00", "F3 A5", "66 66 90",
    "0F 0F C1 B4", "0F 0F 45 08 9E", "8D C0", "C1 E0 20", "EA 00 20 00 10 1B 00", "F7 DC",
    "F0 0F C7 C8", "67 8B 00", "26 90", "FF 24 85 00 10 00 10", "67 66 8B 46 F8", "64 A4",
    "8C F8", "D9 45 08", "0F 6F 45 08", "C2 02 00", "66 E9 FD FF", "0F 84 00 10 00 00",
    "8B 84 88 00 10 00 10", "69 C0 00 10 00 00", "81 C4 01 00 00 00", "0F AE F8", "D7", "AC",
    "F3 C3 90", "0F FF", "62 00", "0F 01 15 00 10 00 10", "67 A1 34 12", "66 C7 00 34 12",
    "66 0F 6F 45 08", "64 66 0F 3A 0F 84 88 00 10 00 10 08", "C5 FC 58 4D 08",
    "C4 E2 6D 90 0C 85 00 10 00 10", "62 F1 7C 9D 58 C1", "62 F1 7C 58 58 40 01",
    "64 62 F3 7D 48 1F 84 24 00 10 00 00 05", "F3 0F B8 C1", "0F 1F 84 00 00 00 00 00",
};

// Every mode gives the same length, and the numeric modes agree with the text modes.
TEST_F(DecoderTest, ModesAgree) {
    // Decodes each sample in the five modes and compares the results. A caller may then pick a
    // cheap mode to step through code and a text mode to display it, and both land on the same
    // command boundaries.
    for (const char* hex : Sample) {
        SCOPED_TRACE(hex);
        const std::vector<uint8_t> bytes = Bytes(hex);
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        DisasmResult r[5];
        uint32_t length[5];
        for (int mode = 0; mode < 5; ++mode) {
            // The same fill for each mode matters here: fields that two modes both leave alone
            // compare equal, and a field written by one mode only stands out.
            std::memset(&r[mode], 0x55, sizeof r[mode]);
            // A nonzero address, unlike in Decode, so that the address field and the targets
            // computed from it are tested with a real value.
            length[mode] = Disassemble(bytes.data(), size, 0x400000, &r[mode], mode, Bias);
        }
        for (int mode = 1; mode < 5; ++mode) EXPECT_EQ(length[mode], length[0]);
        // SizeOnly is held to the length and commandKind alone; its other numeric fields aren't
        // compared.
        EXPECT_EQ(r[1].commandKind, r[0].commandKind);
        EXPECT_EQ(r[1].errorCode, r[4].errorCode);
        // Mode 2 is mode 1; the text modes add the texts and nothing else numeric (the string
        // operands' memoryKind and indexScale aside).
        EXPECT_EQ(std::memcmp(&r[1].commandKind, &r[2].commandKind,
                              sizeof(DisasmResult) - offsetof(DisasmResult, commandKind)),
                  0);
        // These fields are compared one by one, not as a block, because memoryKind and indexScale
        // may differ between the data and text modes.
        EXPECT_EQ(r[1].jumpTarget, r[4].jumpTarget);
        EXPECT_EQ(r[1].addressConstant, r[4].addressConstant);
        EXPECT_EQ(r[1].immediateConstant, r[4].immediateConstant);
        EXPECT_EQ(r[1].relocSize, r[4].relocSize);
        EXPECT_EQ(r[1].relocOffset, r[4].relocOffset);
        EXPECT_EQ(r[1].address, 0x400000u);
        // DataOnly does write the remark, as an empty string, so reading it as a string is fine in
        // this mode, unlike the text field.
        EXPECT_STREQ(r[1].remark, "");
        // Below the text modes the text fields are left as they were.
        EXPECT_EQ(static_cast<unsigned char>(r[1].text[0]), 0x55);
        EXPECT_EQ(static_cast<unsigned char>(r[0].hexDump[0]), 0x55);
        // FullText and NamedText agree when the hook knows no names.
        EXPECT_STREQ(r[3].text, r[4].text);
        EXPECT_STREQ(r[3].hexDump, r[4].hexDump);
        EXPECT_STREQ(r[3].remark, r[4].remark);
    }
}

// Over code words of every first byte, SizeOnly mode (which counts the bytes of commands without
// prefixes by a shorter road) gives the length and the commandKind of the other modes.
TEST_F(DecoderTest, SizeOnlyAgreesOverAllFirstBytes) {
    // Mostly read as ModRM bytes, these cover the address forms that change a command's length:
    // 04, 44 and 84 call for a SIB byte, 05 and 85 for a four-byte displacement, 45 for one byte,
    // and C0 and above name registers.
    const uint8_t seconds[] = {0x00, 0x04, 0x05, 0x0A, 0x0F, 0x24, 0x44, 0x45, 0x84, 0x85,
                               0xA4, 0xBF, 0xC0, 0xC8, 0xD8, 0xE0, 0xEC, 0xF8, 0xFF};
    // After a second byte that calls for a SIB byte, 05 and 25 have a base field of 5, which
    // without a displacement in ModRM adds four bytes.
    const uint8_t thirds[] = {0x00, 0x05, 0x25, 0x45, 0x9E, 0xB4, 0xC4, 0xF8, 0xFF};
    // The first three bytes are replaced in the loop; the other nine stay fixed as displacement
    // and immediate bytes.
    uint8_t bytes[12] = {0, 0, 0, 0x20, 0x11, 0xE0, 0x00, 0x80, 0x01, 0x02, 0x03, 0x04};
    // 256 first bytes, 19 second, 9 third and 3 sizes make 131328 blocks, each decoded three
    // times. Size 12 leaves room for long operands, while 3 and 5 cut many commands short, so the
    // agreement is tested on errors too.
    for (uint32_t first = 0; first < 256; ++first)
        for (uint8_t second : seconds)
            for (uint8_t third : thirds)
                for (uint32_t size : {12u, 3u, 5u}) {
                    bytes[0] = static_cast<uint8_t>(first);
                    bytes[1] = second;
                    bytes[2] = third;
                    // No fill is needed, because commandKind is the only field compared.
                    DisasmResult sizeOnly, data, text;
                    const uint32_t a = Disassemble(bytes, size, 0, &sizeOnly, SizeOnly, 0);
                    const uint32_t b = Disassemble(bytes, size, 0, &data, DataOnly, 0);
                    const uint32_t c = Disassemble(bytes, size, 0, &text, NamedText, 0);
                    // A plain test instead of EXPECT_EQ gives one message with all the inputs of a
                    // failing block. The casts make the bytes print as numbers, not characters,
                    // and std::hex stays in force for the rest of the message, so size 12 appears
                    // as c.
                    if (a != c || b != c || sizeOnly.commandKind != data.commandKind)
                        ADD_FAILURE() << std::hex << first << " " << int(second) << " " << int(third)
                                      << " size " << size << ": lengths " << a << " " << b << " "
                                      << c << ", kinds " << sizeOnly.commandKind << " "
                                      << data.commandKind;
                }
}

// Cut short anywhere, a command never runs past the block: error 2 and a length within it.
TEST_F(DecoderTest, TruncatedCommandsStayInsideTheBlock) {
    for (const char* hex : Sample) {
        const std::vector<uint8_t> bytes = Bytes(hex);
        DisasmResult full;
        // The whole command is decoded first to learn where it ends. Trailing bytes beyond that,
        // as in 66 66 90 with its length of 1, take no part in the cutting.
        const uint32_t fullLength =
            Disassemble(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &full, NamedText, 0);
        // Starts at 0 to include the empty block and stops one byte short of the complete command.
        for (uint32_t size = 0; size < fullLength; ++size) {
            SCOPED_TRACE(std::string(hex) + " cut to " + std::to_string(size));
            std::vector<uint8_t> block(bytes.begin(), bytes.begin() + size);
            // The shorter counting road, the data road and a text mode each have to stop at the
            // block's end.
            for (int mode : {0, 1, 4}) {
                DisasmResult r;
                const uint32_t length =
                    Disassemble(block.empty() ? nullptr : block.data(), size, 0, &r, mode, 0);
                // Holds for each sample, also for those that are errors when complete.
                EXPECT_LE(length, size);
                // A sample that is already an error when whole, such as 8D C0 with error 4, may
                // report another error when cut, so only its length is checked.
                if (full.errorCode != 0) continue;
                EXPECT_EQ(r.errorCode, 2);
                if (mode >= FullText) {
                    EXPECT_STREQ(r.text, "???");
                }
            }
        }
    }
}

// The texts fit their fields whatever the options; a long run of prefixes is cut short.
TEST_F(DecoderTest, TextsStayInsideTheirFields) {
    // These options each lengthen the text, so switching them on together pushes it towards the
    // limit of its field.
    DecoderOptions.padMnemonic = 1;
    DecoderOptions.alwaysShowSize = 1;
    DecoderOptions.alwaysShowSegment = 1;
    DecoderOptions.spaceAfterComma = 1;
    DecoderOptions.nearKeyword = 1;
    DisasmResult r;
    // The fill contains no zero byte, so the length checks below rely on a terminator written by
    // the decoder.
    std::memset(&r, 0x55, sizeof r);
    // Five prefixes of five different groups: segment, operand size, address size, LOCK and
    // repeat. None repeats its group, so none is split off as a command of its own.
    const std::vector<uint8_t> bytes = Bytes("26 66 67 F0 F3 0F AE 00");
    const uint32_t length = Disassemble(bytes.data(), 8, 0, &r, NamedText, 0);
    EXPECT_EQ(length, 7u);  // five prefixes and 0F AE: no row follows a REP byte and 0F
    // Strictly less than the field size, which leaves room for the terminator.
    EXPECT_LT(std::strlen(r.text), static_cast<size_t>(TextSize));
    EXPECT_LT(std::strlen(r.hexDump), static_cast<size_t>(TextSize));
    // The prefixes are counted even though the command after them is unknown.
    EXPECT_EQ(r.prefixCount, 5u);
}

}  // namespace
}  // namespace stepwise::disasm
