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
    ClassSimd = 0xD0,  // vector commands (SSE, AVX, AVX-512): ShowSize and Rare as in Plain
    ClassNow3D = 0xE0,
    ClassBad = 0xF0,
};
constexpr uint32_t ClassMask = 0xF0;
constexpr uint32_t ShowSize = 0x01;
constexpr uint32_t Rare = 0x08;
// MMX and 3DNow! rows keep the size of their vector elements in the low three bits.
constexpr uint32_t ElementBytes = 0x01;
constexpr uint32_t ElementWords = 0x02;
constexpr uint32_t ElementDwords = 0x04;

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

// Rows of the instruction table's layout for encodings it lacks or takes in a wrong form;
// searched before it. Ends with a row whose mask is 0.
extern const InstructionRow SupplementTable[];

extern const InstructionRow VxdCallRow;
// Rows of the same layout; only mask, code, commandKind (the type) and the text are used.
// Ends with a row whose mask is 0.
extern const InstructionRow DangerTable[];

// ---------------------------------------------------------------------------------------------
// The extension table: command forms that the instruction table's code words cannot select
// ---------------------------------------------------------------------------------------------
//
// Commands chosen by a mandatory prefix (a 66, F3 or F2 byte that is part of the code), the
// three-byte maps 0F 38 and 0F 3A, and the VEX and EVEX encodings. One row is one form:
//
//   mnemonic    the text, no variant marks
//   encoding    EncodingLegacy (prefixes and escape bytes), EncodingVex, EncodingEvex,
//               EncodingXop (AMD's 8F prefix)
//   map         MapOneByte, Map0F, Map0F38, Map0F3A (for VEX and EVEX: the map field);
//               MapXop8, MapXop9, MapXopA for XOP
//   prefix      the mandatory prefix, as the pp field of VEX and EVEX: SimdNoPrefix, Simd66,
//               SimdF3, SimdF2
//   opcode      the last opcode byte
//   modrmMask, modrmCode   the ModRM byte must satisfy (modrm & mask) == code (mask 0: any;
//               0x38: a /digit; 0xFF: one exact byte)
//   form        FormAny, FormMemory (mod 0 to 2 only), FormRegister (mod 3 only)
//   lengths     vector lengths that select the row, bits VL128, VL256, VL512; 0: the length
//               field is ignored (scalar forms) and vector operands are 128 bits
//   width       WAny, W0, W1: the W bit of VEX and EVEX
//   operands    up to five operand codes (SimdOperand, below), in the order they are written
//   evex        EVEX attributes (EvexAttribute): masking, zeroing, broadcast element, rounding
//   commandKind class and flags as in the instruction table (ClassSimd for vector commands)
//   flags       0, or FlagPrivileged for a command of the operating system (as in the
//               instruction table)
//
// The decoder looks a command up here before the instruction table; a row exists only for forms
// the instruction table lacks or cannot tell apart, so the two never give the same bytes two
// meanings. Rows of one (encoding, map, opcode) are searched in table order; the first whose
// prefix, ModRM, form, length and width fit wins.
struct SimdRow {
    const char* mnemonic;
    uint8_t encoding;
    uint8_t map;
    uint8_t prefix;
    uint8_t opcode;
    uint8_t modrmMask;
    uint8_t modrmCode;
    uint8_t form;
    uint8_t lengths;
    uint8_t width;
    uint8_t operands[5];
    uint8_t evex;
    uint8_t commandKind;
    uint8_t flags;
};

enum SimdEncoding : uint8_t { EncodingLegacy = 0, EncodingVex = 1, EncodingEvex = 2, EncodingXop = 3 };
// The XOP maps 8, 9 and A share the numbers 0 to 2.
enum SimdMap : uint8_t {
    MapOneByte = 0, Map0F = 1, Map0F38 = 2, Map0F3A = 3, MapXop8 = 0, MapXop9 = 1, MapXopA = 2,
};
enum SimdPrefix : uint8_t { SimdNoPrefix = 0, Simd66 = 1, SimdF3 = 2, SimdF2 = 3 };
enum SimdForm : uint8_t { FormAny = 0, FormMemory = 1, FormRegister = 2 };
enum SimdLength : uint8_t { VLIgnored = 0, VL128 = 1, VL256 = 2, VL512 = 4 };
enum SimdWidth : uint8_t { WAny = 0, W0 = 1, W1 = 2 };

// EVEX attributes of a row.
enum EvexAttribute : uint8_t {
    EvexMasking = 0x01,      // a mask register {K1} may be given
    EvexZeroing = 0x02,      // {Z} may be given with a mask
    EvexBroadcast4 = 0x04,   // the memory operand may be a broadcast 32-bit element {1TO16}
    EvexBroadcast8 = 0x08,   // the memory operand may be a broadcast 64-bit element {1TO8}
    EvexRounding = 0x10,     // register forms take a rounding control {RN-SAE} ...
    EvexSae = 0x20,          // register forms take {SAE}
    EvexMaskRequired = 0x40, // gathers and scatters: the mask may not be K0
    EvexElementScale = 0x80, // a one-byte displacement counts elements (4 bytes, 8 with W1),
                             // not whole memory operands (expand and compress)
};

// An operand code: where the operand lies (high four bits) and its size (low four bits).
enum SimdPlace : uint8_t {
    PlaceNone = 0,
    PlaceVecReg = 1,     // vector register in ModRM.reg
    PlaceVecRm = 2,      // vector register or memory in ModRM.rm
    PlaceVecVvvv = 3,    // vector register in VEX.vvvv / EVEX.vvvv
    PlaceVecImm = 4,     // vector register in bits 4 to 6 of an immediate byte
    PlaceVecRmReg = 5,   // vector register in ModRM.rm; memory is an error
    PlaceMemory = 6,     // memory in ModRM.rm; a register is an error
    PlaceGprReg = 7,     // general register in ModRM.reg
    PlaceGprRm = 8,      // general register or memory in ModRM.rm
    PlaceGprVvvv = 9,    // general register in VEX.vvvv
    PlaceMaskReg = 10,   // mask register in ModRM.reg
    PlaceMaskRm = 11,    // mask register or memory in ModRM.rm
    PlaceMaskVvvv = 12,  // mask register in VEX.vvvv
    PlaceMmxReg = 13,    // MMX register in ModRM.reg
    PlaceMmxRm = 14,     // MMX register or memory in ModRM.rm
    PlaceSpecial = 15,   // the size field names the operand (SimdSpecial)
};
enum SimdSize : uint8_t {
    SizeVector = 0,   // the vector length: 16, 32 or 64 bytes
    SizeHalf = 1,     // half of it
    SizeQuarter = 2,  // a quarter
    SizeEighth = 3,   // an eighth
    SizeByte = 4,
    SizeWord = 5,
    SizeDword = 6,    // 32-bit integer
    SizeQword = 7,    // 64-bit integer
    SizeFloat = 8,    // 32-bit float
    SizeDouble = 9,   // 64-bit float
    SizeXmm = 10,     // 16 bytes, whatever the vector length
    SizeYmm = 11,     // 32 bytes
    SizeOperand = 12, // general registers: the operand size (16 or 32 bits)
    SizeReg32Mem8 = 13,   // a 32-bit register or a byte in memory
    SizeReg32Mem16 = 14,  // a 32-bit register or a word in memory
    SizeNone = 15,    // memory without a size (an address)
};
enum SimdSpecial : uint8_t {
    SpecialImmByte = 0,   // an immediate byte
    SpecialXmm0 = 1,      // the register XMM0, implied and written
    SpecialVsib4 = 2,     // memory with a vector index of the vector length, 32-bit elements
    SpecialVsib8 = 3,     // memory with a vector index of the vector length, 64-bit elements
    SpecialVsibHalf8 = 4, // memory with a vector index of half the length, 64-bit elements
    SpecialImmWord = 5,   // an immediate word
};
constexpr uint8_t SimdOperandCode(uint8_t place, uint8_t size) {
    return static_cast<uint8_t>(place << 4 | size);
}

extern const SimdRow SimdTable[];
extern const int SimdRowCount;
// AMD's XOP and TBM commands (EncodingXop rows), in a table of their own, read after SimdTable.
extern const SimdRow XopTable[];
extern const int XopRowCount;

// Vector register names by length (16, 32, 64 bytes), and the mask registers; the ninth entry of
// each row is the generic name.
extern const char* const VectorRegisterNames[3][9];
extern const char* const MaskRegisterNames[9];

// ---------------------------------------------------------------------------------------------
// The decoder
// ---------------------------------------------------------------------------------------------

constexpr int TextSize = 256;

// The operands of a command as data, one for each operand the text writes, in the order written
// (the implied ones, such as the stack of PUSH or the counter of LOOP, are not among them).
enum OperandType : uint8_t {
    OperandAbsent = 0,
    OperandRegister = 1,   // regClass, reg, size
    OperandMemory = 2,     // segment, base, index, scale, displacement; size is the access size
    OperandImmediate = 3,  // value (as written: an immediate byte extended to the operand size)
    OperandRelative = 4,   // value: the destination with the address bias, as the text shows it
    OperandFarPointer = 5, // selector and value (the offset)
    OperandRounding = 6,   // EVEX rounding control: value 0 to 3 ({RN-SAE} ... {RZ-SAE}), 4 {SAE}
};

enum RegisterClass : uint8_t {
    RegisterAbsent = 0,
    RegisterGeneral = 1,  // size 1 (AL..BH: 4 to 7 are the high bytes), 2 or 4
    RegisterSegment = 2,  // ES, CS, SS, DS, FS, GS (0 to 5; 6 and 7 are undefined)
    RegisterFpu = 3,      // ST(0) to ST(7)
    RegisterMmx = 4,      // MM0 to MM7 (also for 3DNow!)
    RegisterVector = 5,   // XMM, YMM, ZMM by size 16, 32, 64
    RegisterMask = 6,     // K0 to K7
    RegisterControl = 7,  // CR0 to CR7
    RegisterDebug = 8,    // DR0 to DR7
};
constexpr uint8_t NoRegister = 0xFF;

struct Operand {
    uint8_t type;         // OperandType
    uint8_t encodedSize;  // bytes of the displacement, immediate or offset in the code
    uint8_t regClass;     // register: its RegisterClass
    uint8_t reg;          // register: its number
    uint8_t segment;      // memory: 0 to 5 (ES, CS, SS, DS, FS, GS), the prefix's or the default
    uint8_t segmentPrefix;  // memory: 1 when a segment prefix chose it
    uint8_t addressSize;  // memory: 2 or 4, the size of its base and index registers
    uint8_t base;         // memory: general register number, or NoRegister
    uint8_t index;        // memory: register number, or NoRegister
    uint8_t indexClass;   // memory: RegisterGeneral, or RegisterVector for a vector index
    uint8_t indexSize;    // memory: bytes of the index register (1 for XLAT's AL)
    uint8_t scale;        // memory: 1, 2, 4 or 8
    uint8_t broadcast;    // memory: EVEX {1TOn}: n elements, else 0
    uint8_t mask;         // EVEX {Kn} after the operand: n, else 0
    uint8_t zeroing;      // EVEX {Z} after the operand
    uint8_t reserved;     // 0 (the record has no padding)
    uint16_t size;        // bytes: of the register, of the memory access as the text names it
                          // (0: an address without a size), of the immediate or destination
    uint16_t selector;    // far pointer: the selector
    int32_t displacement; // memory: as the text writes it (an EVEX byte displacement scaled,
                          // 16-bit addressing's as 16 bits)
    uint32_t value;       // immediate, relative destination, far offset, rounding control
};
constexpr int MaxOperands = 6;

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
    // Filled in DataOnly mode and above (SizeOnly leaves operandCount 0); none for a command
    // that cannot be decoded.
    uint32_t operandCount;
    Operand operands[MaxOperands];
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

// The address a memory operand refers to within its segment: base + index * scale +
// displacement, with the general registers EAX..EDI in `registers` (16 bits wide with 16-bit
// addressing). False for an operand that is not memory, and for a vector index (one address for
// each element). The base of the segment (FS, GS) is not added.
bool EffectiveAddress(const Operand& operand, const uint32_t registers[8], uint32_t* address);
// The value of a general register operand (AL..BH, AX..DI, EAX..EDI) from the 32-bit registers
// EAX..EDI; false for an operand of another kind.
bool GeneralRegisterValue(const Operand& operand, const uint32_t registers[8], uint32_t* value);

// The naming hook: in this system it has no source of names, returns 0 and writes nothing.
// Defined here, so that the decoder's named-text steps compile to nothing around it.
inline int NameForAddress(uint32_t, char*, int, char*) { return 0; }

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
