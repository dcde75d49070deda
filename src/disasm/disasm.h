// The x86 disassembler: one 32-bit x86 command from a byte block into its length, hex dump,
// Intel-syntax text and numeric facts, driven by the instruction table that the assembler
// shares. Plain functions over caller-owned buffers; no allocation, no platform dependency.
#pragma once

#include <cstdint>

namespace stepwise::disasm {

// ---------------------------------------------------------------------------------------------
// The instruction table and the name tables (constant data shared with the assembler)
// ---------------------------------------------------------------------------------------------

// One command form. A row matches a code word (the command bytes in order, first byte lowest)
// when ((codeWord ^ code) & mask) == 0; the first matching row wins.
struct InstructionRow {
    uint32_t mask;
    uint32_t code;
    uint8_t length;       // opcode bytes, 1 or 2
    uint8_t flags;        // operand-size and system flags (RowFlag)
    uint8_t operand1;     // OperandKind, 0 for none
    uint8_t operand2;
    uint8_t operand3;
    uint8_t commandKind;  // class in the high four bits, flags in the low four
    const char* mnemonic; // with its variant marks; empty in the terminating row
};

// Values of InstructionRow::flags.
enum RowFlag : uint8_t {
    FlagSizeBit0 = 0x01,     // bit 0 of the last opcode byte clear selects byte operands
    FlagSignExtend = 0x02,   // bit 1 of the last opcode byte set selects a sign-extended byte immediate
    FlagSizeBit3 = 0x08,     // bit 3 of the last opcode byte clear selects byte operands
    FlagCondition = 0x10,    // low four bits of the last opcode byte are a condition code
    FlagForce16 = 0x20,      // operand size forced to 16 bits
    FlagLoop = 0x40,         // the LOOP rows
    FlagPrivileged = 0x80,   // privileged command (compared by equality)
    FlagIo = 0x81,           // I/O command (compared by equality)
};

// Command classes (high four bits of commandKind) and flags (low four bits).
enum CommandClass : uint8_t {
    ClassPlain = 0x00,
    ClassPush = 0x10,
    ClassPop = 0x20,
    ClassMmx = 0x30,
    ClassFpu = 0x40,
    ClassJump = 0x50,
    ClassCondJump = 0x60,
    ClassCall = 0x70,
    ClassReturn = 0x80,
    ClassPopFlags = 0x90,
    ClassInterruptReturn = 0xA0,
    ClassRepString = 0xB0,
    ClassHalt = 0xC0,
    ClassNow3D = 0xE0,
    ClassBad = 0xF0,
};
constexpr uint32_t ClassMask = 0xF0;
constexpr uint32_t ShowSize = 0x01;
constexpr uint32_t Rare = 0x08;

enum OperandKind : uint8_t {
    OperandNone = 0,
    RegField = 1,
    RegInOpcode = 2,
    Reg32Field = 3,
    Accumulator = 4,
    RegAX = 5,
    RegDX = 6,
    RegCL = 7,
    FpuTop = 8,
    FpuRegInOpcode = 9,
    MmxRegField = 10,
    Now3DRegField = 11,
    ModrmSized = 12,
    Modrm8 = 13,
    Modrm16 = 14,
    Modrm32 = 15,
    Reg32Only = 16,
    ModrmMmx = 17,
    MmxRegOnly = 18,
    ModrmNow3D = 19,
    Now3DRegOnly = 20,
    NearTarget = 21,
    AddressOnly = 22,
    FarPointerLoad = 23,
    FarTarget = 24,
    Descriptor6 = 25,
    BoundPair = 26,
    MemInt16 = 27,
    MemWord16 = 28,
    MemInt32 = 29,
    MemInt64 = 30,
    MemBcd = 31,
    MemFloat32 = 32,
    MemFloat64 = 33,
    MemFloat80 = 34,
    MemFpuEnv = 35,
    MemFpuState = 36,
    MemFxState = 37,
    StringSource = 38,
    StringDest = 39,
    XlatSource = 40,
    ImmSigned = 41,
    ImmUnsigned = 42,
    VxdService = 43,
    ImmByteExtended = 44,
    ConstOne = 45,
    ShiftCount = 46,
    ImmByte = 47,
    ImmWord = 48,
    MemOffset = 49,
    RelShort = 50,
    RelNear = 51,
    FarImmediate = 52,
    SegRegField = 53,
    SegRegInOpcode = 54,
    ControlRegField = 55,
    DebugRegField = 56,
    HiddenNearReturn = 128,
    HiddenFarReturn = 129,
    HiddenAccumulator = 130,
    HiddenAH = 131,
    HiddenFlags = 132,
    HiddenST0 = 133,
    HiddenST1 = 134,
    HiddenCounter = 135,
    HiddenEDI = 136,
};
constexpr uint8_t FirstHiddenKind = 128;

// 585 rows followed by the terminating row (mask 0).
constexpr int InstructionRowCount = 585;
extern const InstructionRow InstructionTable[InstructionRowCount + 1];

// Name tables, read by index only. The ninth entry of each register row is the generic name
// that only the assembler's scanner recognises.
extern const char* const RegisterNames[3][9];  // rows: 1, 2 and 4 bytes
extern const char* const SegmentNames[8];
extern const char* const SizeNames[11];        // by byte count 0 to 10
extern const char* const FpuRegisterNames[9];
extern const char* const MmxRegisterNames[9];
extern const char* const ControlRegisterNames[9];
extern const char* const DebugRegisterNames[9];

struct AddressForm {
    int segment;       // default segment, index into SegmentNames
    const char* text;  // register text
};
extern const AddressForm Address16Forms[8];  // by the ModRM rm field
extern const AddressForm Address32Forms[8];  // by a base or index register number

extern const InstructionRow VxdCallRow;
// Rows of the same layout; only mask, code, commandKind (the type) and the text are used.
// Ends with a row whose mask is 0.
extern const InstructionRow DangerTable[];

// ---------------------------------------------------------------------------------------------
// The decoder
// ---------------------------------------------------------------------------------------------

constexpr int TextSize = 256;

struct DisasmResult {
    uint32_t address;
    char hexDump[TextSize];
    char text[TextSize];
    char remark[TextSize];
    uint32_t commandKind;
    uint32_t memoryKind;
    uint32_t prefixCount;
    uint32_t indexScale;
    uint32_t jumpTarget;
    uint32_t switchTable;
    uint32_t addressConstant;
    uint32_t immediateConstant;
    uint32_t zeroConstant;
    uint32_t relocOffset;
    uint32_t relocSize;
    int32_t errorCode;
    uint32_t warningBits;
};

// Modes; every comparison is a threshold.
enum DisasmMode : int {
    SizeOnly = 0,
    DataOnly = 1,
    FullText = 3,
    NamedText = 4,
};

// Warning bits of DisasmResult::warningBits.
enum WarningBit : uint32_t {
    WarnFarTransfer = 0x01,
    WarnSegmentWrite = 0x02,
    WarnPrivileged = 0x04,
    WarnIo = 0x08,
    WarnShiftRange = 0x10,
    WarnSuperfluousPrefix = 0x20,
    WarnLock = 0x40,
    WarnUnalignedStack = 0x80,
    WarnLegacyDanger = 0x1000,
    WarnProcessorDanger = 0x3000,
};

// Switches read by the decoder, the operand decoders and the assembler. All zero at program
// start and never changed by the system; tests may set them.
struct DecoderOptionSet {
    int32_t skipLegacyDanger;
    int32_t quietUnaligned;
    int32_t quietLock;
    int32_t quietSuperfluous;
    int32_t quietShift;
    int32_t quietIo;
    int32_t quietPrivileged;
    int32_t decodeVxdCalls;
    int32_t quietFarAndSegment;
    int32_t symbolicNames;
    int32_t sizeLetterStyle;
    int32_t shortStringForms;
    int32_t nearKeyword;
    int32_t alwaysShowSize;
    int32_t alwaysShowSegment;
    int32_t spaceAfterComma;
    int32_t padMnemonic;
    int32_t lowerCase;
    int32_t bracketSyntax;
};
extern DecoderOptionSet DecoderOptions;

// Decodes one command from [source, source + size) and returns its length.
uint32_t Disassemble(const uint8_t* source, uint32_t size, uint32_t address, DisasmResult* result,
                     int mode, uint32_t addressBias);

// The naming hook: in this system it has no source of names, returns 0 and writes nothing.
int NameForAddress(uint32_t value, char* name, int room, char* remark);

// ---------------------------------------------------------------------------------------------
// Extra entries: block walkers, filler commands, condition codes, floating-point text
// ---------------------------------------------------------------------------------------------

// The float texts write at most this many characters, the terminating zero included.
constexpr int FloatTextSize = 64;

uint32_t FindPreviousCommand(const uint8_t* block, uint32_t base, uint32_t size, uint32_t address,
                             int count);
uint32_t FindNextCommand(const uint8_t* block, uint32_t base, uint32_t size, uint32_t address,
                         int count);
uint32_t FillerLength(uint32_t offset, const uint8_t* block, uint32_t size, uint32_t alignment);
int IsConditionTrue(int condition, uint32_t flags);
int FloatText(char* out, uint32_t pattern);
int DoubleText(char* out, uint32_t low, uint32_t high);
int ExtendedText(char* out, uint64_t mantissa, uint16_t signExponent);
int FloatPairText(char* out, uint32_t element0, uint32_t element1);

}  // namespace stepwise::disasm
