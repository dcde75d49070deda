// The assembler's encoder: the fitting row, the encodings of every operand kind, the prefixes,
// the long retry, the result fields, every encoder message, and the bounds of its buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "asm/asm.h"
#include "disasm/disasm.h"

namespace {

using namespace stepwise::assembler;

// Two uppercase digits for each byte with single blanks between and none at the end, the exact
// form of the strings in the tables. The buffer just holds a blank, two digits and the terminator.
std::string Hex(const uint8_t* bytes, int length) {
    std::string s;
    char b[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(b, sizeof b, i == 0 ? "%02X" : " %02X", bytes[i]);
        s += b;
    }
    return s;
}

// The mask expected of a command without open parts, in the same form as Hex writes it, so that
// most table rows need not spell it out.
std::string AllFixed(int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += i == 0 ? "FF" : " FF";
    return s;
}

// One line and the bytes it must give, written as Hex writes them. The defaults ask for the first
// fitting form at address 0; a row that needs a later field must also fill the ones before it,
// such as nullptr for the mask.
struct EncodeCase {
    const char* line;
    const char* code;
    const char* mask = nullptr;  // null: every byte fixed
    // Which fitting form to take, counted from 0: MOV EAX,1 is C7 C0 with 0 and the shorter B8
    // with 1.
    int attempt = 0;
    // Which short forms may be used. With 3, PUSH 10 takes a one-byte constant, with 1 a four-byte
    // one; with 0, the displacement of [EBP] grows to four bytes as well.
    int shortForms = 3;
    // The address the command is assembled for; relative jumps depend on it.
    uint32_t place = 0;
};

void ExpectEncoding(const EncodeCase& c) {
    AsmResult r;
    // Left unset on purpose of the check below: a successful call has to write the empty text
    // itself.
    char error[ErrorTextSize];
    int32_t n = Assemble(c.line, c.place, &r, c.attempt, c.shortForms, error);
    // A failed ASSERT returns from this helper only, so the caller's loop goes on with its next
    // row. The later checks read n bytes and therefore need n to be positive.
    ASSERT_GT(n, 0) << c.line << " (attempt " << c.attempt << "): " << error;
    EXPECT_EQ(n, r.totalLength);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(Hex(r.codeBytes, n), c.code) << c.line << " attempt " << c.attempt;
    EXPECT_EQ(Hex(r.maskBytes, n), c.mask ? std::string(c.mask) : AllFixed(n))
        << c.line << " attempt " << c.attempt;
}

// Numbers are hexadecimal without any mark, even when they start with a letter: ADD ESP,C adds 12.
// The first form is not always the shortest one, so rows with attempt 1 pin down the order of the
// forms too.
TEST(AsmEncoder, GeneralCommands) {
    // A byte constant is sign-extended, so AND EAX,-1 can use 83 E0 FF while AND EAX,0FF needs all
    // four bytes. Negative displacements are stored as two's complement: EBP-FFC becomes FFFFF004,
    // written 04 F0 FF FF.
    const EncodeCase cases[] = {
        {"NOP", "90"},
        {"nop ; comment", "90"},
        {"PUSH 10", "6A 10"},
        {"PUSH 10", "68 10 00 00 00", nullptr, 0, 1},
        {"PUSH 100", "68 00 01 00 00"},
        {"PUSH -1", "6A FF"},
        {"PUSH EAX", "50"},
        {"PUSH AX", "66 50"},
        {"PUSH DWORD PTR [EAX]", "FF 30"},
        {"POP DWORD PTR [EAX]", "8F 00"},
        {"ADD EAX,1", "83 C0 01"},
        {"ADD EAX,1", "05 01 00 00 00", nullptr, 1},
        {"ADD EAX,1", "81 C0 01 00 00 00", nullptr, 0, 0},
        {"ADD BYTE PTR [EAX],5", "80 00 05"},
        {"ADD WORD PTR [EAX],1234", "66 81 00 34 12"},
        {"AND EAX,0FF", "81 E0 FF 00 00 00"},
        // Listing lines, whose numbers start with a letter
        {"ADD ESP,C", "83 C4 0C"},
        {"AND EAX,FFFFC000", "25 00 C0 FF FF", nullptr, 1},
        {"MOV EAX,[EBP-FFC]", "8B 85 04 F0 FF FF"},
        {"MOV DWORD PTR [ESI*4+AB],DEAD", "C7 04 B5 AB 00 00 00 AD DE 00 00"},
        {"JMP FAR 1B:ABCDEF", "EA EF CD AB 00 1B 00"},
        {"ADD DWORD PTR [EBP-ADD],DEC", "81 85 23 F5 FF FF EC 0D 00 00", nullptr, 0, 0},
        {"AND EAX,-1", "83 E0 FF"},
        {"TEST EAX,1", "F7 C0 01 00 00 00"},
        {"MOV AL,-1", "C6 C0 FF"},
        {"MOV AL,-1", "B0 FF", nullptr, 1},
        {"MOV AL,0FF", "C6 C0 FF"},
        {"MOV EAX,1", "C7 C0 01 00 00 00"},
        {"MOV EAX,1", "B8 01 00 00 00", nullptr, 1},
        {"MOV EAX,'A'", "C7 C0 41 00 00 00"},
        {"MOV EAX,EBX", "8B C3"},
        {"MOV EAX,EBX", "89 D8", nullptr, 1},
        {"MOV AX,BX", "66 8B C3"},
        {"MOV [12345678],EAX", "89 05 78 56 34 12"},
        {"MOV [12345678],EAX", "A3 78 56 34 12", nullptr, 1},
        {"MOV AL,FS:[10]", "64 A0 10 00 00 00", nullptr, 1},
        {"MOV AX,ES", "8C C0"},
        {"MOV ES,AX", "8E C0"},
        {"MOV CR0,EAX", "0F 22 C0"},
        {"MOV EAX,DR7", "0F 21 F8"},
        {"XCHG EAX,ECX", "87 C8"},
        {"XCHG EAX,ECX", "91", nullptr, 1},
        {"INC BYTE PTR [EAX]", "FE 00"},
        {"DEC ESI", "4E"},
        {"LEA EAX,[EAX+EAX*2]", "8D 04 40"},
        {"IMUL EAX,ECX,5", "6B C1 05"},
        {"IMUL EAX,ECX,1000", "69 C1 00 10 00 00"},
        {"SHL EAX,1", "C1 E0 01"},
        {"SHL EAX,1", "D1 E0", nullptr, 1},
        {"SHL EAX,CL", "D3 E0"},
        {"SHLD EAX,EBX,CL", "0F A5 D8"},
        {"MOVZX EAX,BYTE PTR [EAX]", "0F B6 00"},
        {"MOVSX EAX,AX", "0F BF C0"},
        {"MOVZX AX,AL", "66 0F B6 C0"},
        {"BSWAP ECX", "0F C9"},
        {"BT EAX,3", "0F BA E0 03"},
        {"CMPXCHG8B [EAX]", "0F C7 08"},
        {"SETE AL", "0F 94 C0", "FF FF C7"},  // the row leaves the reg field open
        {"CMOVE EAX,ECX", "0F 44 C1"},
        {"LDS EAX,[EAX]", "C5 00"},
        {"LGS EAX,FWORD PTR [EAX]", "0F B5 00"},
        {"BOUND EAX,QWORD PTR [EAX]", "62 00"},
        {"LGDT FWORD PTR [EAX]", "0F 01 10"},
        {"ENTER 10,0", "C8 10 00 00"},
        {"ENTER 1234,5", "C8 34 12 05"},
        {"RETN", "C3"},
        {"RET", "C3"},
        {"RETN 8", "C2 08 00"},
        {"RETF", "CB"},
        {"IN AL,DX", "EC"},
        {"IN EAX,10", "E5 10"},
        {"OUT 80,AL", "E6 80"},
        {"INT 3", "CD 03"},
        {"INT3", "CC"},
        {"AAM", "D4 0A"},
        {"VxDCall 10001", "CD 20 01 00 01 00"},
        {"CPUID", "0F A2"},
        {"SFENCE", "0F AE F8"},
    };
    for (const EncodeCase& c : cases) ExpectEncoding(c);
}

// The letter at the end of a name chooses the operand size: PUSHAD is the bare 60, PUSHAW the same
// opcode after the prefix 66. CWDE and CBW share 98 in this way, CDQ and CWD share 99. PUSHA
// without a letter counts as the 16-bit form here.
TEST(AsmEncoder, SizedNames) {
    const EncodeCase cases[] = {
        {"PUSHAD", "60"},  {"PUSHAW", "66 60"}, {"PUSHA", "66 60"}, {"PUSHFD", "9C"},
        {"POPFW", "66 9D"}, {"CWDE", "98"},    {"CBW", "66 98"},   {"CDQ", "99"},
        {"CWD", "66 99"},  {"IRETD", "CF"},
    };
    for (const EncodeCase& c : cases) ExpectEncoding(c);
}

// The option decides what a name without a size letter means. With style 1, PUSHA loses its prefix
// 66 and LOOP its prefix 67.
TEST(AsmEncoder, SizeLetterStyleChangesTheNameWithoutLetter) {
    stepwise::disasm::DecoderOptions.sizeLetterStyle = 1;
    ExpectEncoding({"PUSHA", "60"});
    ExpectEncoding({"LOOP 10", "E2 00"});
    // The options are global, so the value 0 has to come back before other tests run. It does so
    // even after a failed check above, because ExpectEncoding returns only from itself. The last
    // line shows that the old meaning is in force again.
    stepwise::disasm::DecoderOptions.sizeLetterStyle = 0;
    ExpectEncoding({"PUSHA", "66 60"});
}

// Covers the special cases of 32-bit addressing. ESP as base needs a SIB byte and cannot be an
// index, so [EAX+ESP] swaps its registers. EBP as base needs a displacement, so [EBP+ESI] takes
// ESI as base to save it. [ECX*2] becomes ECX+ECX, which avoids the four-byte displacement of an
// index without base.
TEST(AsmEncoder, MemoryForms) {
    // A segment prefix appears only where it changes the default: DS:[EBP] needs 3E, SS:[EBP]
    // needs none. The one-byte displacement ends at -80 hexadecimal, so EBX-80 fits and EBX-81
    // takes four bytes.
    const EncodeCase cases[] = {
        {"MOV EAX,[ESP]", "8B 04 24"},
        {"MOV EAX,[EBP]", "8B 45 00"},
        {"MOV EAX,[EBP]", "8B 85 00 00 00 00", nullptr, 0, 0},
        {"MOV EAX,[EBP+ESI]", "8B 04 2E"},
        {"MOV EAX,[EBP+ESI+4]", "8B 44 35 04"},
        {"MOV EAX,[ECX*2]", "8B 04 09"},
        {"MOV EAX,[ECX*2+8]", "8B 44 09 08"},
        {"MOV EAX,[ECX*4]", "8B 04 8D 00 00 00 00"},
        {"MOV EAX,[ESP+EAX]", "8B 04 04"},
        {"MOV EAX,[ESP+10]", "8B 44 24 10"},
        {"MOV EAX,[EAX+ECX*8+12345678]", "8B 84 C8 78 56 34 12"},
        {"MOV EAX,[EBX+10]", "8B 43 10"},
        {"MOV EAX,[EBX-80]", "8B 43 80"},
        {"MOV EAX,[EBX-81]", "8B 83 7F FF FF FF"},
        {"MOV EAX,[12345678]", "8B 05 78 56 34 12"},
        {"MOV EAX,[12345678]", "A1 78 56 34 12", nullptr, 1},
        {"MOV EAX,[LOCAL.1]", "8B 45 FC"},
        {"MOV EAX,FS:[EAX]", "64 8B 00"},
        {"MOV EAX,DS:[EAX]", "8B 00"},
        {"MOV EAX,DS:[EBP]", "3E 8B 45 00"},
        {"MOV EAX,SS:[EBP]", "8B 45 00"},
        {"MOV EAX,SS:[ESP+EAX]", "8B 04 04"},
        {"MOV EAX,SS:[EAX+ESP]", "8B 04 04"},
        {"MOV EAX,SS:[EAX+ECX]", "36 8B 04 08"},
        {"MOV EAX,ES:[0]", "26 8B 05 00 00 00 00"},
    };
    for (const EncodeCase& c : cases) ExpectEncoding(c);
}

// R32, R8, CONST, FPU and JCC stand for any register, number or condition. Their bits are 0 in the
// mask and 0 in the code: MOV EAX,R32 leaves the low three bits of the second byte open (F8), MOV
// R32,EAX the three above them (C7), and JCC the low four of its opcode (F0).
TEST(AsmEncoder, OpenPartsLeaveTheirBitsOutOfTheMask) {
    const EncodeCase cases[] = {
        {"MOV EAX,R32", "8B C0", "FF F8"},
        {"MOV R32,EAX", "8B C0", "FF C7"},
        {"MOV EAX,CONST", "C7 C0 00 00 00 00", "FF FF 00 00 00 00"},
        {"MOV EAX,[EAX+CONST]", "8B 40 00", "FF FF 00"},
        {"MOV EAX,[R32]", "8B 00", "FF F8"},
        {"MOV EAX,[R32+R32*2]", "8B 04 40", "FF FF C0"},
        {"MOV R8,1", "C6 C0 01", "FF F8 FF"},
        {"PUSH R32", "50", "F8"},
        {"ADD EAX,CONST", "83 C0 00", "FF FF 00"},
        {"FLD FPU", "D9 C0", "FF F8"},
        {"JCC 10", "70 00", "F0 FF"},
        {"JMP CONST", "EB 00", "FF 00"},
        {"ENTER CONST,5", "C8 00 00 05", "FF 00 00 FF"},
        {"ENTER 10,CONST", "C8 10 00 00", "FF FF FF 00"},
        {"MOV EAX,FS:[R32]", "64 8B 00", "FF FF F8"},
    };
    for (const EncodeCase& c : cases) ExpectEncoding(c);
}

// Checks the order of the prefixes and what a segment stands for in string commands. The size
// prefix 66 comes before the repeat prefix in REP MOVSW. ES on the destination adds nothing, while
// FS on the source gives 64.
TEST(AsmEncoder, StringFpuMmxAnd3DNow) {
    // The 3DNow! commands carry their real opcode last, after the address: in PFADD MM0,[EAX+8]
    // the 9E follows the displacement 08.
    const EncodeCase cases[] = {
        {"REP MOVSB", "F3 A4"},
        {"REPNE SCASB", "F2 AE"},
        {"REPZ CMPSD", "F3 A7"},
        {"REP STOS DWORD PTR ES:[EDI]", "F3 AB"},
        {"MOVS BYTE PTR ES:[EDI],BYTE PTR [ESI]", "A4"},
        {"MOVS DWORD PTR [EDI],FS:[ESI]", "64 A5"},
        {"LODS WORD PTR [ESI]", "66 AD"},
        {"CMPSW", "66 A7"},
        {"REP MOVSW", "66 F3 A5"},
        {"XLAT [EBX+AL]", "D7"},
        {"XLAT ES:[EBX+AL]", "26 D7"},
        {"XLATB", "D7"},
        {"FADD ST,ST(1)", "D8 C1"},
        {"FADD ST(2),ST", "DC C2"},
        {"FADD DWORD PTR [EAX]", "D8 00"},
        {"FLD QWORD PTR [EAX]", "DD 00"},
        {"FLD TBYTE PTR [EAX]", "DB 28"},
        {"FLD ST(3)", "D9 C3"},
        {"FILD QWORD PTR [EAX]", "DF 28"},
        {"FSTSW AX", "DF E0"},
        {"FXSAVE [EAX]", "0F AE 00"},
        {"FLD1", "D9 E8"},
        {"MOVD MM0,EAX", "0F 6E C0"},
        {"PADDB MM1,[EAX]", "0F FC 08"},
        {"PSLLW MM1,3", "0F 71 F1 03"},
        {"PSHUFW MM0,MM1,1B", "0F 70 C1 1B"},
        {"PFADD MM0,MM1", "0F 0F C1 9E"},
        {"PFADD MM0,[EAX+8]", "0F 0F 40 08 9E"},
    };
    for (const EncodeCase& c : cases) ExpectEncoding(c);
}

// ES, CS, SS and DS have one-byte commands, FS and GS have two-byte ones after 0F.
TEST(AsmEncoder, SegmentRegisterPushAndPop) {
    const EncodeCase cases[] = {
        {"PUSH FS", "0F A0"}, {"POP FS", "0F A1"}, {"PUSH GS", "0F A8"}, {"POP GS", "0F A9"},
        {"PUSH ES", "06"},    {"PUSH CS", "0E"},   {"PUSH SS", "16"},    {"POP DS", "1F"},
        {"POP ES", "07"},
    };
    for (const EncodeCase& c : cases) ExpectEncoding(c);
    // Every fitting row gives the right command for the register, the two-byte rows included.
    for (const char* line : {"PUSH ES", "POP SS", "PUSH GS"}) {
        // The first form is the reference for all later ones. If it failed there would be nothing
        // to compare with, hence the ASSERT.
        AsmResult first;
        char error[ErrorTextSize];
        ASSERT_GT(Assemble(line, 0, &first, 0, 3, error), 0);
        // Has no upper limit of its own: it ends when Assemble finds no further fitting form and
        // returns 0 or less.
        for (int attempt = 1;; ++attempt) {
            AsmResult r;
            if (Assemble(line, 0, &r, attempt, 3, error) <= 0) break;
            EXPECT_EQ(Hex(r.codeBytes, r.totalLength), Hex(first.codeBytes, first.totalLength))
                << line << " attempt " << attempt;
        }
    }
}

// A jump without a size modifier takes the short form while its displacement fits in a signed byte
// and the long one otherwise. From 401000, the target 401081 is 7F past the two-byte command and
// stays short; 401082 would need 80, so it becomes E9 with 401082 - 401005 = 7D. Backwards the
// last short target is 400F82.
TEST(AsmEncoder, JumpsAndTheLongRetry) {
    const struct {
        const char* line;
        uint32_t place;
        int attempt;
        const char* code;
        // jumpSize is the length of the displacement and jumpPosition its index in the code, which
        // is 2 after a prefix or a two-byte opcode. jumpOffset is the target minus the command's
        // length, without the place: 10 - 2 = 0E. The code holds jumpOffset minus place, so 400FFE
        // at 401000 gives FE; at place 0 those bytes stay 0.
        int32_t jumpSize, jumpOffset, jumpPosition;
    } cases[] = {
        {"JMP 10", 0, 0, "EB 00", 1, 0x0E, 1},
        {"JMP 10", 0, 1, "E9 00 00 00 00", 4, 0x0B, 1},
        {"JMP 10", 0x400000, 0, "E9 0B 00 C0 FF", 4, 0x0B, 1},
        {"JMP 401000", 0x401000, 0, "EB FE", 1, 0x400FFE, 1},
        {"JMP 401081", 0x401000, 0, "EB 7F", 1, 0x40107F, 1},
        {"JMP 401082", 0x401000, 0, "E9 7D 00 00 00", 4, 0x40107D, 1},
        {"JMP 400F82", 0x401000, 0, "EB 80", 1, 0x400F80, 1},
        {"JMP 400F81", 0x401000, 0, "E9 7C FF FF FF", 4, 0x400F7C, 1},
        {"JMP LONG 401000", 0x401000, 0, "E9 FB FF FF FF", 4, 0x400FFB, 1},
        {"JE 401010", 0x401000, 0, "74 0E", 1, 0x40100E, 1},
        {"JNZ 402000", 0x401000, 0, "0F 85 FA 0F 00 00", 4, 0x401FFA, 2},
        {"CALL 401000", 0x401000, 0, "E8 FB FF FF FF", 4, 0x400FFB, 1},
        {"LOOPD 401000", 0x401000, 0, "E2 FE", 1, 0x400FFE, 1},
        {"LOOP 401000", 0x401000, 0, "67 E2 FD", 1, 0x400FFD, 2},
        {"JECXZ 401000", 0x401000, 0, "E3 FE", 1, 0x400FFE, 1},
        {"JCXZ 401000", 0x401000, 0, "67 E3 FD", 1, 0x400FFD, 2},
        {"LOCK JMP 401000", 0x401000, 0, "F0 EB FD", 1, 0x400FFD, 2},
        {"JMP FAR 1234:5678", 0, 0, "EA 78 56 00 00 34 12", 0, 0, 0},
        {"JMP LONG FAR 12:34", 0, 0, "EA 34 00 00 00 12 00", 0, 0, 0},
        {"CALL EAX", 0, 0, "FF D0", 0, 0, 0},
        {"CALL [EAX]", 0, 0, "FF 10", 0, 0, 0},
        {"CALL NEAR DWORD PTR [EAX]", 0, 0, "FF 10", 0, 0, 0},
        {"JMP FAR [EAX]", 0, 0, "FF 28", 0, 0, 0},
        {"CALL FAR FWORD PTR [EAX]", 0, 0, "FF 18", 0, 0, 0},
    };
    for (const auto& c : cases) {
        AsmResult r;
        char error[ErrorTextSize];
        int32_t n = Assemble(c.line, c.place, &r, c.attempt, 3, error);
        // This ASSERT stands in the test body, so unlike in ExpectEncoding one failure ends the
        // whole test.
        ASSERT_GT(n, 0) << c.line << ": " << error;
        EXPECT_EQ(Hex(r.codeBytes, n), c.code) << c.line;
        // Far and indirect jumps have no relative displacement, and their three jump fields must
        // be 0.
        EXPECT_EQ(r.jumpSize, c.jumpSize) << c.line;
        EXPECT_EQ(r.jumpOffset, c.jumpOffset) << c.line;
        EXPECT_EQ(r.jumpPosition, c.jumpPosition) << c.line;
    }
}

// Counts forms instead of comparing bytes, since an unwanted far form could hide behind the right
// near one at a later attempt.
TEST(AsmEncoder, OnlyFarReachesTheFarForms) {
    // Without FAR a target is near: no attempt gives a far jump or call, and a far immediate or
    // a six-byte target without FAR fits no row.
    const struct {
        const char* line;
        int forms;  // fitting forms over all attempts
    } cases[] = {
        {"JMP [EAX]", 1},       {"CALL [EAX]", 1},          {"JMP NEAR [EAX]", 1},
        {"JMP LONG [EAX]", 1},  {"JMP FAR [EAX]", 1},       {"JMP LONG FAR 12:34", 1},
        {"JMP 12:34", 0},       {"CALL NEAR 12:34", 0},     {"JMP FWORD PTR [EAX]", 0},
        {"JMP LONG FAR [EAX]", 0},
    };
    for (const auto& c : cases) {
        int forms = 0;
        char error[ErrorTextSize];
        // Goes through all four attempts even after a failure, so a second form would raise the
        // count and break the match with 1.
        for (int attempt = 0; attempt < 4; ++attempt) {
            AsmResult r;
            if (Assemble(c.line, 0, &r, attempt, 3, error) > 0) ++forms;
        }
        EXPECT_EQ(forms, c.forms) << c.line;
    }
}

// A line that must fail. The order of the fields differs from EncodeCase: result comes before
// attempt, and place follows attempt directly.
struct ErrorCase {
    const char* line;
    const char* message;
    // Shows where reading stopped: FOO EAX gives -4, the name and its blank, while LEA EAX gives
    // -7, the whole line.
    int32_t result;  // minus the characters scanned
    int attempt = 0;
    uint32_t place = 0;
};

// Checks the message, the position and the cleared length together. The short forms are always
// allowed here.
void ExpectError(const ErrorCase& c) {
    AsmResult r;
    // Filled with a value other than 0, so that the final check proves Assemble reset totalLength
    // on failure.
    std::memset(&r, 0xAA, sizeof r);
    char error[ErrorTextSize];
    int32_t n = Assemble(c.line, c.place, &r, c.attempt, 3, error);
    EXPECT_STREQ(error, c.message) << c.line;
    EXPECT_EQ(n, c.result) << c.line;
    EXPECT_EQ(r.totalLength, 0) << c.line;
}

// Besides the wording, the rows fix which message wins and how far the line was read. A message
// can depend on the attempt: CLC fits at attempt 0 and is unrecognized at 1, while RETN at 1
// reports the wrong number of operands.
TEST(AsmEncoder, EveryMessage) {
    // The range message names the command that was written: JNE SHORT 401100 from 401000 needs FE,
    // more than the 7F a signed byte holds. JECXZ has no long form, so a distant target without a
    // modifier is reported as unsupported operands instead.
    const ErrorCase cases[] = {
        {"REP REPNE MOVSB", "Duplicated REP prefix", -10},
        {"LOCK LOCK NOP", "Duplicated LOCK prefix", -10},
        {"10", "Command mnemonic expected", -2},
        {"0x", "Command mnemonic expected", -2},  // replaces the scanner's message
        {"ABCDEFGHIJKLMNOPQ", "Command mnemonic expected", -17},
        {"LOCK", "Command mnemonic expected", -4},
        {"NOP 1 2", "Extra input after operand", -7},
        {"MOV EAX,EBX,ECX,EDX", "Extra input after operand", -16},
        {"FOO EAX", "Unrecognized command", -4},
        {"C EAX", "Unrecognized command", -2},  // the first word is the mnemonic
        {"REP NOP", "Unrecognized command", -7},
        {"CLC", "Unrecognized command", -3, 1},
        {"LEA EAX", "Too few operands", -7},
        {"CLC 1", "Too many operands", -5},
        {"LAHF AL", "Too many operands", -7},
        {"MOV [EAX],1", "Please specify operand size", -11},
        {"CMPS [ESI],[EDI]", "Please specify operand size", -16},
        {"MOV EAX,[ESP*2]", "Invalid indexing mode", -15},
        {"POP CS", "Unable to POP CS", -6},
        {"MOV AL,100", "Constant does not fit into operand", -10},
        {"JMP SHORT 10", "Relative jump out of range, use JMP LONG form", -12, 0, 0x400000},
        {"JNE SHORT 401100", "Relative jump out of range, use JNE LONG form", -16, 0, 0x401000},
        {"JECXZ LONG 10", "Invalid jump size modifier", -13},
        {"RETN", "Wrong number of operands", -4, 1},
        {"LEA EAX,EBX", "Command does not support given operands", -11},
        {"MOV EAX,ST", "Command does not support given operands", -10},
        {"JMP 12:34", "Command does not support given operands", -9},
        {"JECXZ 10", "Command does not support given operands", -8, 0, 0x400000},
        {"SETE EAX", "Bad operand size", -8},
        {"BOUND EAX,WORD PTR [EAX]", "Different size of operands", -24},
        {"STOS DWORD PTR FS:[EDI]", "Invalid segment register", -23},
        {"INT 100", "Constant out of expected range", -7},
        {"MOV EAX,[EAX+EBX+ECX]", "Too many registers", -21},
        {"MOV EAX,foo", "Unknown identifier", -11},
        {"MOV EAX,0x", "Hexadecimal digits after 0x... expected", -10},
        {"FLD ST(8)", "FPU registers have indexes 0 to 7", -8},
        {"FADD SHORT ST(1) ,ST", "Jump address modifier is not allowed", -16},
    };
    for (const ErrorCase& c : cases) ExpectError(c);
}

// A number wider than its field is refused, never cut to its low bits: past 32 bits at the
// number itself, past a byte or a word field where the command is encoded (the end of the
// line) or where the row's range refuses it. A field of n bits takes what fits it as a signed or
// an unsigned value, so each limit is tried on both sides; the accepted sides decode, with the
// GNU assembler's disassembler, as that assembler encodes the same line. A sign-extended byte
// stays valid for every 32-bit value it stands for, and a jump reaches any 32-bit address.
TEST(AsmEncoder, NumbersWiderThanTheirFieldAreRefused) {
    // The jump rows wrap around in 32 bits: FFFFFFFF - 401006 + 1 is FFBFEFFA, stored as FA EF BF
    // FF. FFFFFF80 fits the byte of ADD EAX because sign extension of 80 gives the same 32-bit
    // value back.
    const EncodeCase fits[] = {
        {"MOV AL,FF", "C6 C0 FF"},
        {"MOV AL,-80", "C6 C0 80"},
        {"MOV AX,FFFF", "66 C7 C0 FF FF"},
        {"MOV AX,-8000", "66 C7 C0 00 80"},
        {"MOV EAX,FFFFFFFF", "C7 C0 FF FF FF FF"},
        {"MOV EAX,-80000000", "C7 C0 00 00 00 80"},
        {"ADD EAX,FFFFFF80", "83 C0 80"},
        {"ADD AX,-1", "66 83 C0 FF"},
        {"IMUL AX,AX,-80", "66 6B C0 80"},
        {"PUSH FFFFFFFF", "6A FF"},
        {"INT FF", "CD FF"},
        {"ENTER FFFF,-80", "C8 FF FF 80"},
        {"JMP FAR FFFF:FFFFFFFF", "EA FF FF FF FF FF FF"},
        {"MOV EAX,[EAX+FFFFFFFF]", "8B 40 FF"},
        {"MOV EAX,[EAX-80000000]", "8B 80 00 00 00 80"},
        {"PSHUFD XMM0,XMM1,FF", "66 0F 70 C1 FF"},
        {"JMP FFFFFFFF", "E9 FA EF BF FF", nullptr, 0, 3, 0x401000},
        {"JMP -80000000", "E9 FB EF BF 7F", nullptr, 0, 3, 0x401000},
    };
    for (const EncodeCase& c : fits) ExpectEncoding(c);
    // The two messages tell the cases apart: the first for a constant too wide for its field, the
    // second for one outside the range its row allows.
    const char* const wide = "Constant does not fit into operand";
    const char* const range = "Constant out of expected range";
    // The results show where the refusal happens. MOV EAX,123456789 stops at -8, just before the
    // number, but MOV AL,-81 at -10, the end of the line. In [EAX+FFFFFFFF+1] each number fits and
    // only the sum does not, so reading stops before the 1. FFFFFFFF is refused for AX although -1
    // is accepted.
    const ErrorCase refused[] = {
        {"MOV EAX,123456789", wide, -8},
        {"ADD EAX,100000000", wide, -8},
        {"JMP 1234567890", wide, -4, 0, 0x401000},
        {"MOV EAX,-80000001", wide, -9},
        {"MOV EAX,[EAX+FFFFFFFF+1]", wide, -22},
        {"MOV EAX,[EAX-80000001]", wide, -13},
        {"JMP FAR 10000:0", wide, -8},
        {"MOV AL,-81", wide, -10},
        {"MOV AL,FFFFFFFF", wide, -15},
        {"MOV AX,10000", wide, -12},
        {"MOV AX,-8001", wide, -12},
        {"MOV AX,FFFFFFFF", wide, -15},
        {"ADD AX,FFFFFFFF", wide, -15},
        {"IMUL AX,AX,FFFFFF80", wide, -19},
        {"MOV BYTE PTR [EAX],-81", wide, -22},
        {"INT FFFFFFFF", range, -12},
        {"INT -81", range, -7},
        {"ENTER 0,FFFFFFFF", range, -16},
        {"PSHUFD XMM0,XMM1,FFFFFFFF", range, -25},
    };
    for (const ErrorCase& c : refused) ExpectError(c);
}

// After the forms of the rules come the same forms with two registers of an address as
// written: the first as base, the second as index.
TEST(AsmEncoder, AddressesAsWrittenAfterTheFormsOfTheRules) {
    // The SIB byte shows the swap: for [EBX+EAX-1] the first form has 18, base EAX and index EBX,
    // and the next has 03, base EBX and index EAX. [EBP+ESI] as written costs a zero displacement,
    // and [ECX+ECX+12345678] first becomes ECX*2 without a base.
    const EncodeCase cases[] = {
        {"LEA ESI,[EBX+EAX-1]", "8D 74 18 FF"},
        {"LEA ESI,[EBX+EAX-1]", "8D 74 03 FF", nullptr, 1},
        {"MOV EAX,[EBP+ESI]", "8B 04 2E"},
        {"MOV EAX,[EBP+ESI]", "8B 44 35 00", nullptr, 1},
        {"MOV EAX,[ECX+ECX+12345678]", "8B 04 4D 78 56 34 12"},
        {"MOV EAX,[ECX+ECX+12345678]", "8B 84 09 78 56 34 12", nullptr, 1},
        {"MOV EAX,SS:[EAX+EBP]", "36 8B 04 28"},  // the rules' order already is the written one
    };
    for (const EncodeCase& c : cases) ExpectEncoding(c);
    // Past them, the message of the rules' search stands; ESP is never an index.
    const ErrorCase errors[] = {
        {"LEA ESI,[EBX+EAX-1]", "Unrecognized command", -4, 2},
        {"MOV EAX,[EAX+ESP]", "Command does not support given operands", -17, 1},
        {"MOV EAX,SS:[EAX+EBP]", "Command does not support given operands", -20, 1},
    };
    // Where the written order is already the first form, or would make ESP the index, attempt 1
    // finds nothing more and must fail.
    for (const ErrorCase& c : errors) ExpectError(c);
}

// The extension table's commands, as the decoder writes them: mandatory prefixes and the
// three-byte maps, the VEX and XOP forms (two and three bytes, vvvv, L), the EVEX forms with a mask,
// zeroing, a broadcast, rounding and the displacement counted in operand sizes, vector indexes.
TEST(AsmEncoder, ExtensionTableCommands) {
    // An EVEX byte displacement counts in units of the memory operand. EAX+40 with a 64-byte
    // operand stores 01, EAX+4 with a broadcast DWORD also stores 01, and EAX+44 is no multiple of
    // 40 and needs four bytes. A fourth register goes into the high half of the last byte: YMM3
    // and XMM3 both give 30.
    const EncodeCase cases[] = {
        {"MOVAPS XMM2,XMMWORD PTR [EAX+10]", "0F 28 50 10"},
        {"MOVSD XMM1,QWORD PTR [ESP+8]", "F2 0F 10 4C 24 08"},
        {"CVTSI2SD XMM0,EAX", "F2 0F 2A C0"},
        {"PSRLDQ XMM0,4", "66 0F 73 D8 04"},
        {"PALIGNR XMM0,XMM1,4", "66 0F 3A 0F C1 04"},
        {"PBLENDVB XMM0,XMM1", "66 0F 38 10 C1"},
        {"CRC32 EAX,BYTE PTR [ESI]", "F2 0F 38 F0 06"},
        {"POPCNT AX,CX", "66 F3 0F B8 C1"},
        {"MOVBE [ECX],EAX", "0F 38 F1 01"},
        {"MOVBE DWORD PTR [ECX],EAX", "0F 38 F1 01"},
        {"LFENCE", "0F AE E8", "FF FF F8"},  // the rm bits are free
        {"PAUSE", "F3 90"},
        {"ANDN EAX,EBX,ECX", "C4 E2 60 F2 C1"},
        {"SHLX EAX,[ECX],EDX", "C4 E2 69 F7 01"},
        {"VADDPS YMM0,YMM1,YMMWORD PTR [EAX]", "C5 F4 58 00"},
        {"VPERMQ YMM0,YMM1,1B", "C4 E3 FD 00 C1 1B"},
        {"VBLENDVPS YMM0,YMM1,YMM2,YMM3", "C4 E3 75 4A C2 30"},
        {"VPGATHERDD YMM0,DWORD PTR [EAX+YMM1*4],YMM2", "C4 E2 6D 90 04 88"},
        {"VADDPS ZMM0{K1}{Z},ZMM1,ZMMWORD PTR [EAX+40]", "62 F1 74 C9 58 40 01"},
        {"VADDPS ZMM0,ZMM1,DWORD PTR [EAX+4]{1TO16}", "62 F1 74 58 58 40 01"},
        {"VADDPS ZMM0,ZMM1,ZMMWORD PTR [EAX+44]", "62 F1 74 48 58 80 44 00 00 00"},
        {"VADDPS YMM0{K1},YMM1,YMM2", "62 F1 74 29 58 C2"},
        {"VADDPS ZMM0,ZMM1,ZMM2,{RN-SAE}", "62 F1 74 18 58 C2"},
        {"vcomiss xmm0,xmm1,{sae}", "62 F1 7C 18 2F C1"},
        {"VPSCATTERDD DWORD PTR [EAX+ZMM1*4]{K1},ZMM0", "62 F2 7D 49 A0 04 88"},
        {"KANDW K1,K2,K3", "C5 EC 41 CB"},
        {"VCMPPS K1,ZMM0,ZMM1,0", "62 F1 7C 48 C2 C9 00"},
        {"VPMACSSWW XMM0,XMM1,XMM2,XMM3", "8F E8 70 85 C2 30"},  // XOP: 8F and the maps 8 to A
        {"VFRCZPS YMM0,YMMWORD PTR [EAX]", "8F E9 7C 80 00"},
        // The hint NOPs of 0F 0D and 0F 18 with reg 0 to 3 are prefetches: the first NOP form
        // that decodes as NOP is taken.
        {"NOP DWORD PTR [EAX+EAX],EAX", "0F 19 04 00"},
    };
    for (const EncodeCase& c : cases) ExpectEncoding(c);
}

TEST(AsmEncoder, ExtensionTableMessages) {
    // Decorations and vector indexes have to agree with the command. A ZMM register holds sixteen
    // floats, so {1TO8} does not match; MOVAPS takes no mask; a gather into YMM needs a YMM index
    // here. Two vector registers in one address, a scale of 3 and a subtracted register are
    // refused while the address is being read, before the line's end.
    const ErrorCase cases[] = {
        {"VADDPS ZMM0,ZMM1,DWORD PTR [EAX]{1TO8}", "Command does not support given operands", -38},
        {"MOVAPS XMM0{K1},XMM1", "Command does not support given operands", -20},
        {"ADDPS XMM0,YMM1", "Command does not support given operands", -15},
        {"VPGATHERDD YMM0,DWORD PTR [EAX+XMM1*4],YMM2", "Command does not support given operands",
         -43},
        {"MOVAPS XMM0,XMM1,XMM2,XMM3", "Too many operands", -26},
        // Past the third operand only the extension table's mnemonics are read on.
        {"MOV EAX,EBX,ECX,EDX", "Extra input after operand", -16},
        {"MOV EAX{K1},EBX", "Extra input after operand", -11},
        {"VADDPS ZMM0{K1}{K2},ZMM1,ZMM2", "Duplicated decoration", -19},
        {"VADDPS ZMM0,{Z},ZMM1", "Unrecognized operand", -15},
        {"VPGATHERDD YMM0,DWORD PTR [EAX+YMM1+YMM2],YMM3", "Too many registers", -40},
        {"VPGATHERDD YMM0,DWORD PTR [EAX+YMM1*3],YMM2", "Invalid scale", -37},
        {"VADDPS ZMM0,ZMM1,[EAX-ZMM2]", "Unable to subtract register", -26},
    };
    for (const ErrorCase& c : cases) ExpectError(c);
}

TEST(AsmEncoder, OperandSizesAGeneralRegisterCannotHaveAreRefused) {
    // QWORD, FWORD and TBYTE where the row takes a general operand size: no DWORD form and no
    // eight-byte immediate is written in their place.
    for (const char* line : {"INC QWORD PTR [EAX]", "MOV QWORD PTR [EAX],1", "ADD TBYTE PTR [EAX],1",
                             "MOVS QWORD PTR [EDI],[ESI]", "PUSH FWORD PTR [EAX]"}) {
        // Tries later attempts as well, because a form of the wrong size could otherwise turn up
        // after the first refusal.
        for (int attempt = 0; attempt < 4; ++attempt) {
            AsmResult r;
            char error[ErrorTextSize];
            EXPECT_LE(Assemble(line, 0, &r, attempt, 3, error), 0) << line << " " << attempt;
            // Any message will do, but a refusal without one would look like a blank line.
            EXPECT_NE(error[0], '\0') << line;
        }
    }
}

// A blank line and a missing argument both return 0; only the error text tells them apart.
TEST(AsmEncoder, BlankLinesAndMissingArguments) {
    AsmResult r;
    // Starts with some text, so that the empty string after the call shows that Assemble cleared
    // it.
    char error[ErrorTextSize] = "x";
    EXPECT_EQ(Assemble("", 0, &r, 0, 3, error), 0);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(Assemble("   ; only a comment", 0, &r, 0, 3, error), 0);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(r.totalLength, 0);

    // A value other than 0 makes the reset visible; the blank lines above already left 0 there.
    r.totalLength = 7;
    EXPECT_EQ(Assemble(nullptr, 0, &r, 0, 3, error), 0);
    EXPECT_STREQ(error, "Internal TOLMARK error");
    EXPECT_EQ(r.totalLength, 0);
    // Removes the message of the previous call, which is the same one and would otherwise let this
    // check pass by itself.
    error[0] = '\0';
    EXPECT_EQ(Assemble("NOP", 0, nullptr, 0, 3, error), 0);
    EXPECT_STREQ(error, "Internal TOLMARK error");
    r.totalLength = 7;
    // Without an error buffer there is nowhere to put a message, but the length must still be
    // reset.
    EXPECT_EQ(Assemble("NOP", 0, &r, 0, 3, nullptr), 0);
    EXPECT_EQ(r.totalLength, 0);
}

// Runs long, failing and many-formed lines with guard bytes around both output buffers, and looks
// for any guard byte that changed. Whether a line assembles does not matter here, so the return
// value is ignored.
TEST(AsmEncoder, StaysInsideItsBuffers) {
    // The guards lie next to the buffers, so a write past the end of the result lands in between
    // and one past the error text in after.
    struct Guarded {
        uint8_t before[32];
        AsmResult result;
        uint8_t between[32];
        char error[ErrorTextSize];
        uint8_t after[32];
    };
    // Prefixes, segments, scaled indexes and full-width numbers are piled up to make the commands
    // long; the last lines exercise the error texts, one of them with a mnemonic that does not
    // exist.
    const char* lines[] = {
        "LOCK MOV WORD PTR FS:[EAX+ECX*4+12345678],1234",
        "LOCK IMUL EAX,DWORD PTR GS:[ESP+EBP*8+12345678],12345678",
        "LOCK ADD DWORD PTR ES:[EBP+EDI*2+7FFFFFFF],7FFFFFFF",
        "LOCK PFADD MM0,QWORD PTR FS:[EAX+EBX*8+12345678]",
        "LOCK JMP FAR FFFF:FFFFFFFF",
        "REPNE SCASW",
        "LOCK JCXZ 10",
        "JNE SHORT 401100",
        "ENTER FFFF,FF",
        "NOTACOMMANDNAMEX EAX",
    };
    for (const char* line : lines) {
        // Later attempts reach other forms and, past the last one, the failure path, which writes
        // to the same buffers.
        for (int attempt = 0; attempt < 12; ++attempt) {
            Guarded g;
            // Filling the whole structure also removes any terminator from error, so the length
            // check below depends on Assemble writing one.
            std::memset(&g, 0x5C, sizeof g);
            Assemble(line, 0x401000, &g.result, attempt, 3, g.error);
            for (int i = 0; i < 32; ++i) {
                ASSERT_EQ(g.before[i], 0x5C) << line;
                ASSERT_EQ(g.between[i], 0x5C) << line;
                ASSERT_EQ(g.after[i], 0x5C) << line;
            }
            EXPECT_LT(std::strlen(g.error), static_cast<size_t>(ErrorTextSize)) << line;
            // Holds for failed lines too, where totalLength must have been overwritten and not
            // left at the fill value.
            EXPECT_LE(g.result.totalLength, MaxCommandSize) << line;
        }
    }
}

}  // namespace
