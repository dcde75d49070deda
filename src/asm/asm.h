// The x86 assembler: one line of Intel-syntax assembly text into the machine code of one 32-bit
// command and a mask of its fixed bits, driven by the tables that the decoder shares (the
// instruction table, its supplement and the extension table of SSE, AVX and AVX-512). Three
// stages: the scanner (tokens), the operand parser (AsmOperand records) and the encoder
// (Assemble). Plain functions over caller-owned buffers; no allocation, no platform dependency.
#pragma once

#include <cstdint>

namespace stepwise::assembler {

// ---------------------------------------------------------------------------------------------
// Scanner
// ---------------------------------------------------------------------------------------------

enum TokenKind : int32_t {
    TokEnd = 0,        // end of line: the terminating NUL or ";" (the rest is a comment)
    TokReg8 = 1,       // AL..BH, R8 (index 8)
    TokReg16 = 2,      // AX..DI, R16
    TokReg32 = 3,      // EAX..EDI, R32
    TokSegReg = 4,     // ES CS SS DS FS GS
    TokFpuReg = 5,     // ST, ST(i), ST0..ST7, FPU
    TokMmxReg = 6,     // MM0..MM7, MMX
    TokCtrlReg = 7,    // CR0..CR7, CRX
    TokDebugReg = 8,   // DR0..DR7, DRX
    TokSize = 9,       // BYTE WORD DWORD FWORD QWORD TBYTE [PTR]; value = size in bytes
    TokJumpMod = 10,   // SHORT 1, LONG 2, NEAR 4, FAR 8
    TokLocal = 11,     // LOCAL.n
    TokArg = 12,       // ARG.n
    TokXmmReg = 13,    // XMM0..XMM7, XMM (index 8)
    TokYmmReg = 14,    // YMM0..YMM7, YMM
    TokZmmReg = 15,    // ZMM0..ZMM7, ZMM
    TokMaskReg = 16,   // K0..K7, K
    TokDecoration = 17,  // {K1}, {Z}, {1TO16}, {RN-SAE}, {SAE}: value = DecorationKind << 8 | n
    TokPtr = 20,
    TokRep = 21,
    TokRepe = 22,      // REPE, REPZ
    TokRepne = 23,     // REPNE, REPNZ
    TokLock = 24,
    TokName = 25,      // any other identifier, only with AllowNames; value = its length
    TokInteger = 26,   // integer (hexadecimal by default), a word of hexadecimal digits where no
                       // name is allowed, or a character constant
    TokDecimal = 27,   // decimal integer with a trailing point
    TokConst = 28,     // CONST or OFFSET: a constant left open
    TokFloat = 29,     // floating-point number in floatValue
    TokEip = 30,
    TokSigned = 31,
    TokUnsigned = 32,
    TokChar = 33,
    TokFloatKw = 34,
    TokDouble = 35,
    TokFloat10 = 36,
    TokString = 37,
    TokUnicode = 38,
    TokMsg = 39,
    TokOperator = 64,  // a character, or (first << 8) | second for a two-character operator
    TokError = 255,    // message holds the text
};

// The decorations of vector operands in braces (TokDecoration).
enum DecorationKind : int32_t {
    DecorationMask = 1,       // {K0}..{K7}: n is the mask register
    DecorationZeroing = 2,    // {Z}
    DecorationBroadcast = 3,  // {1TO2}..{1TO16}: n is the element count
    DecorationRounding = 4,   // {RN-SAE} {RD-SAE} {RU-SAE} {RZ-SAE}: n is 0..3
    DecorationSae = 5,        // {SAE}
};

// Flags of ScanToken.
constexpr int AllowNames = 1;

constexpr int IdentifierSize = 256;  // an identifier holds at most IdentifierSize - 1 characters
constexpr int WildcardIndex = 8;     // the register index of R8, R16, R32, FPU, MMX, CRX, DRX

// The state of the scanner for one line.
struct AsmScanner {
    const char* position;     // the next character to scan; null when there is no line
    const char* start;        // the first character of the last token
    int32_t kind;             // TokenKind of the last token
    int32_t value;            // register index, number, size, modifier bits or operator code
    double floatValue;        // value of a TokFloat
    char text[IdentifierSize];  // the identifier as typed, or the operator's characters
    int32_t priority;         // binding strength of an operator (lower binds tighter), else 0
    const char* message;      // error message when kind is TokError
};

// Puts the scanner at the start of line (which may be null: the first token is then an error).
void StartScan(AsmScanner& scanner, const char* line);
// Reads the next token into the scanner.
void ScanToken(AsmScanner& scanner, int flags);
// Ends the scan with kind TokError and the message; the position stays where it is.
void ScanError(AsmScanner& scanner, const char* message);

// ---------------------------------------------------------------------------------------------
// Operand parser
// ---------------------------------------------------------------------------------------------

// Operand types; they equal the operand kinds of the most general matching row.
enum OperandType : int32_t {
    OpNone = 0,
    OpRegister = 1,
    OpFpuRegister = 9,
    OpMmxRegister = 10,
    OpMemory = 12,
    OpXlat = 40,
    OpImmediate = 41,
    OpFarImmediate = 52,
    OpSegRegister = 53,
    OpCtrlRegister = 55,
    OpDebugRegister = 56,
    OpVectorRegister = 60,  // XMMi, YMMi, ZMMi; size 16, 32 or 64
    OpMaskRegister = 61,    // Ki
    OpRounding = 62,        // {RN-SAE} to {RZ-SAE} (index 0..3) or {SAE} (index 4)
};

// Jump modifier bits of AsmOperand::jumpMode.
enum JumpModifier : int32_t {
    JumpShort = 1,
    JumpLong = 2,
    JumpNear = 4,
    JumpFar = 8,
};

struct AsmOperand {
    int32_t type;      // OperandType, 0 = no operand
    int32_t size;      // bytes: 1, 2, 4 for a register; the size keyword for memory; 0 = not given
    int32_t index;     // register number (8 for a wildcard); for memory the index register
    int32_t scale;     // scale of the index register: 1, 2, 4 or 8
    int32_t base;      // base register of a memory operand
    int32_t offset;    // immediate, displacement, or the offset of a far pointer
    int32_t anyConst;  // 1 when CONST or OFFSET left the value open
    int32_t segment;   // segment register of a memory operand, or a far pointer's selector
    int32_t jumpMode;  // JumpModifier bits
    int32_t vectorIndex = 0;  // memory with a vector index register (VSIB): its size, 16, 32, 64
    int32_t mask = -1;        // {Ki} after a vector operand: the mask register, -1 for none
    int32_t zeroing = 0;      // 1 after {Z}
    int32_t broadcast = 0;    // {1TOn} after a memory operand: n, 0 for none
    // Two unscaled general registers of an address, in the order they were written ([EBX+EAX]:
    // 3 and 0), -1 otherwise; the encoder offers this order after the forms of the rules.
    int32_t writtenBase = -1;
    int32_t writtenIndex = -1;
    // 1 when an immediate was written below 0 (-1, not FFFFFFFF): offset holds it sign-extended.
    // A constant is a value of -80000000..FFFFFFFF, and a field of n bits takes the values that
    // fit it as signed or as unsigned (a byte: -80..FF).
    int32_t negative = 0;
};

constexpr int MaxOperands = 5;  // a line has at most this many operands

// The starting values of an operand record before parsing.
void ResetOperand(AsmOperand& operand);
// Parses one operand starting at the scanner's current token; on return the scanner holds the
// first token after it, or TokError with the message.
void ParseOperand(AsmScanner& scanner, AsmOperand& operand);

// ---------------------------------------------------------------------------------------------
// Encoder
// ---------------------------------------------------------------------------------------------

constexpr int MaxCommandSize = 16;
constexpr int ErrorTextSize = 65;  // the message buffer holds at least this many characters

struct AsmResult {
    uint8_t codeBytes[MaxCommandSize];  // the command, prefixes first
    uint8_t maskBytes[MaxCommandSize];  // the fixed bits of each byte of codeBytes
    int32_t totalLength;                // bytes in codeBytes; 0 when nothing was assembled
    int32_t jumpSize;                   // bytes of the relative jump offset at the end: 0, 1, 4
    int32_t jumpOffset;                 // jump destination minus totalLength
    int32_t jumpPosition;               // position of the jump offset bytes in codeBytes
};

// shortForms bits.
constexpr int ShortDisplacements = 1;  // 8-bit displacements allowed
constexpr int ShortImmediates = 2;     // 8-bit sign-extended immediates allowed

// Assembles one line. Returns the number of bytes (also in totalLength); 0 with an empty
// errorText for a line that holds nothing; on an error, minus the number of characters scanned
// when the error was found, with the message in errorText (at least ErrorTextSize characters).
// attempt picks the attempt-th fitting form (0 for the first): the instruction table's rows, the
// supplement's, the extension table's, then the same with an address's two registers as written.
int32_t Assemble(const char* text, uint32_t placeAddress, AsmResult* result, int attempt,
                 int shortForms, char* errorText);

}  // namespace stepwise::assembler
