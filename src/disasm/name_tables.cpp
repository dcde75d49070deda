// The name tables shared by the decoder and the assembler, the VxD call row and the table of
// commands that may crash older systems or processors. All of it is read by index only.
#include "disasm/disasm.h"

namespace stepwise::disasm {

// The ninth entry of each row is a generic name that only the assembler's scanner recognises.
const char* const RegisterNames[3][9] = {
    {"AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH", "R8"},
    {"AX", "CX", "DX", "BX", "SP", "BP", "SI", "DI", "R16"},
    {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI", "R32"},
};

const char* const SegmentNames[8] = {"ES", "CS", "SS", "DS", "FS", "GS", "SEG?", "SEG?"};

// By byte count, 0 to 10.
const char* const SizeNames[11] = {
    "(0-BYTE)", "BYTE", "WORD", "(3-BYTE)", "DWORD", "(5-BYTE)",
    "FWORD", "(7-BYTE)", "QWORD", "(9-BYTE)", "TBYTE",
};

const char* const FpuRegisterNames[9] = {"ST0", "ST1", "ST2", "ST3", "ST4",
                                         "ST5", "ST6", "ST7", "FPU"};
const char* const MmxRegisterNames[9] = {"MM0", "MM1", "MM2", "MM3", "MM4",
                                         "MM5", "MM6", "MM7", "MMX"};
const char* const ControlRegisterNames[9] = {"CR0", "CR1", "CR2", "CR3", "CR4",
                                             "CR5", "CR6", "CR7", "CRX"};
const char* const DebugRegisterNames[9] = {"DR0", "DR1", "DR2", "DR3", "DR4",
                                           "DR5", "DR6", "DR7", "DRX"};

// By length: 16, 32 and 64 bytes.
const char* const VectorRegisterNames[3][9] = {
    {"XMM0", "XMM1", "XMM2", "XMM3", "XMM4", "XMM5", "XMM6", "XMM7", "XMM"},
    {"YMM0", "YMM1", "YMM2", "YMM3", "YMM4", "YMM5", "YMM6", "YMM7", "YMM"},
    {"ZMM0", "ZMM1", "ZMM2", "ZMM3", "ZMM4", "ZMM5", "ZMM6", "ZMM7", "ZMM"},
};
const char* const MaskRegisterNames[9] = {"K0", "K1", "K2", "K3", "K4", "K5", "K6", "K7", "K"};

namespace {
constexpr int SegSS = 2;
constexpr int SegDS = 3;
}  // namespace

// 16-bit addressing, by the ModRM rm field.
const AddressForm Address16Forms[8] = {
    {SegDS, "BX+SI"}, {SegDS, "BX+DI"}, {SegSS, "BP+SI"}, {SegSS, "BP+DI"},
    {SegDS, "SI"},    {SegDS, "DI"},    {SegSS, "BP"},    {SegDS, "BX"},
};

// 32-bit addressing, by a base or index register number. Entry 4 is empty: rm 4 means that a
// SIB byte follows.
const AddressForm Address32Forms[8] = {
    {SegDS, "EAX"}, {SegDS, "ECX"}, {SegDS, "EDX"}, {SegDS, "EBX"},
    {SegSS, ""},    {SegSS, "EBP"}, {SegDS, "ESI"}, {SegDS, "EDI"},
};

// Taken in place of the table search for CD 20 when VxD calls are decoded.
const InstructionRow VxdCallRow = {
    0x0000FFFF, 0x000020CD, 2, 0, VxdService, OperandNone, OperandNone, ClassCall | Rare, "VxDCall"};

// Only mask, code, commandKind (the type) and the text are used. Type 1: a danger on older
// systems; type 7: a danger that exists only with a LOCK prefix.
const InstructionRow DangerTable[] = {
    {0x0000FFFF, 0x0000DCF7, 0, 0x00, OperandNone, OperandNone, OperandNone, 1,
     "Win95/98 may crash when NEG ESP is executed"},
    {0x0000FFFF, 0x0000D4F7, 0, 0x00, OperandNone, OperandNone, OperandNone, 1,
     "Win95/98 may crash when NOT ESP is executed"},
    {0x0000FFFF, 0x000020CD, 0, 0x00, OperandNone, OperandNone, OperandNone, 1,
     "Win95/98 may crash when VxD call is executed in user mode"},
    {0x00F8FFFF, 0x00C8C70F, 0, 0x00, OperandNone, OperandNone, OperandNone, 7,
     "LOCK CMPXCHG8B may crash some processors when executed"},
    {0x00000000, 0x00000000, 0, 0x00, OperandNone, OperandNone, OperandNone, 0, ""},
};

}  // namespace stepwise::disasm
