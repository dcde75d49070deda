#include "coverage.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace stepwise::differential {
namespace {

// The mnemonics of the instruction table as the decoder writes them (first alternative names).
// The REP string forms are listed with their REP word.
const std::unordered_set<std::string_view>& TableMnemonics() {
    static const std::unordered_set<std::string_view> names = {
        // integer, segment, system and string commands
        "NOP", "LEAVE", "PUSHA", "PUSHAD", "POPA", "POPAD", "CBW", "CWDE", "CWD", "CDQ", "CLC",
        "STC", "CMC", "CLD", "STD", "CLI", "STI", "AAA", "AAS", "DAA", "DAS", "WAIT", "PUSHF",
        "PUSHFD", "POPF", "POPFD", "INT3", "INTO", "IRET", "IRETD", "SALC", "MOV", "XOR", "CMP",
        "SUB", "ADD", "SBB", "ADC", "AND", "OR", "PUSH", "POP", "INC", "DEC", "TEST", "XCHG",
        "CALL", "JMP", "LEA", "JE", "JNZ", "JLE", "JL", "JGE", "JG", "JO", "JNO", "JB", "JNB",
        "JBE", "JA", "JS", "JNS", "JPE", "JPO", "JCXZ", "JECXZ", "RETN", "RETF", "MOVSX",
        "MOVZX", "NOT", "NEG", "MUL", "IMUL", "DIV", "IDIV", "SHR", "SHL", "ROL", "ROR", "RCL",
        "RCR", "SAR", "BSF", "BSR", "LAR", "LSL", "CMPS", "LODS", "MOVS", "SCAS", "STOS",
        "REP MOVS", "REPE CMPS", "REPNE CMPS", "REP LODS", "REP STOS", "REPE SCAS", "REPNE SCAS",
        "SHLD", "SHRD", "BSWAP", "XADD", "CMPXCHG", "LOOP", "LOOPE", "LOOPNE", "ENTER", "IN",
        "OUT", "INS", "OUTS", "REP INS", "REP OUTS", "AAM", "AAD", "CPUID", "RDTSC", "UD2",
        "SYSENTER", "INT", "HLT", "XLAT", "LAHF", "SAHF", "SETO", "SETNO", "SETB", "SETNB",
        "SETE", "SETNE", "SETBE", "SETA", "SETS", "SETNS", "SETPE", "SETPO", "SETL", "SETGE",
        "SETLE", "SETG", "BT", "BTS", "BTR", "BTC", "LDS", "LES", "LFS", "LGS", "LSS", "ARPL",
        "BOUND", "CLTS", "INVD", "WBINVD", "RDMSR", "WRMSR", "RDPMC", "RSM", "SYSEXIT", "CMOVO",
        "CMOVNO", "CMOVB", "CMOVNB", "CMOVE", "CMOVNE", "CMOVBE", "CMOVA", "CMOVS", "CMOVNS",
        "CMOVPE", "CMOVPO", "CMOVL", "CMOVGE", "CMOVLE", "CMOVG", "CMPXCHG8B", "INVLPG", "LGDT",
        "LIDT", "SGDT", "SIDT", "LLDT", "LTR", "LMSW", "SLDT", "STR", "SMSW", "VERR", "VERW",
        // x87
        "F2XM1", "FCHS", "FABS", "FTST", "FSQRT", "FSIN", "FCOS", "FSINCOS", "FPTAN", "FRNDINT",
        "FXAM", "FXTRACT", "FCLEX", "FINIT", "FDECSTP", "FINCSTP", "FLD1", "FLDL2T", "FLDL2E",
        "FLDPI", "FLDLG2", "FLDLN2", "FLDZ", "FNOP", "FENI", "FDISI", "FPATAN", "FYL2X",
        "FYL2XP1", "FSCALE", "FCOMPP", "FUCOMPP", "FPREM", "FPREM1", "FSTSW", "FFREE", "FLD",
        "FCMOVB", "FCMOVE", "FCMOVBE", "FCMOVU", "FCMOVNB", "FCMOVNE", "FCMOVNBE", "FCMOVNU",
        "FCOMI", "FCOMIP", "FUCOMI", "FUCOMIP", "FADD", "FSUB", "FSUBR", "FMUL", "FDIV", "FDIVR",
        "FADDP", "FSUBP", "FSUBRP", "FMULP", "FDIVP", "FDIVRP", "FCOM", "FCOMP", "FUCOM",
        "FUCOMP", "FST", "FSTP", "FXCH", "FIADD", "FISUB", "FISUBR", "FIMUL", "FIDIV", "FIDIVR",
        "FICOM", "FICOMP", "FIST", "FISTP", "FBLD", "FBSTP", "FILD", "FLDCW", "FSTCW", "FLDENV",
        "FSTENV", "FRSTOR", "FSAVE", "FXRSTOR", "FXSAVE",
        // MMX and the integer SSE commands on MMX registers
        "EMMS", "FEMMS", "SFENCE", "MOVD", "MOVQ", "PACKSSWB", "PACKSSDW", "PACKUSWB", "PADDB",
        "PADDW", "PADDD", "PSUBB", "PSUBW", "PSUBD", "PADDSB", "PADDSW", "PSUBSB", "PSUBSW",
        "PADDUSB", "PADDUSW", "PSUBUSB", "PSUBUSW", "PAND", "PANDN", "PCMPEQB", "PCMPEQW",
        "PCMPEQD", "PCMPGTB", "PCMPGTW", "PCMPGTD", "PMADDWD", "PMULHW", "PMULLW", "POR",
        "PSLLW", "PSLLD", "PSLLQ", "PSRAW", "PSRAD", "PSRLW", "PSRLD", "PSRLQ", "PUNPCKHBW",
        "PUNPCKHWD", "PUNPCKHDQ", "PUNPCKLBW", "PUNPCKLWD", "PUNPCKLDQ", "PXOR", "PAVGB",
        "PAVGW", "PMAXSW", "PMAXUB", "PMINSW", "PMINUB", "PMULHUW", "PSADBW", "PREFETCH",
        "PREFETCHW", "PREFETCHNTA", "PREFETCHT0", "PREFETCHT1", "PREFETCHT2", "MASKMOVQ",
        "MOVNTQ", "PEXTRW", "PINSRW", "PMOVMSKB", "PSHUFW",
        // 3DNow!
        "PAVGUSB", "PMULHRW", "PFADD", "PFSUB", "PFSUBR", "PFACC", "PFMIN", "PFMAX", "PFRCP",
        "PFRSQRT", "PFMUL", "PFRCPIT1", "PFRSQIT1", "PFRCPIT2", "PFNACC", "PFPNACC", "PSWAPD",
        "PFCMPGE", "PFCMPGT", "PFCMPEQ", "PF2ID", "PF2IW", "PI2FD", "PI2FW",
    };
    return names;
}

// The peer's names that differ from this decoder's for the same command.
const std::unordered_map<std::string_view, std::string_view>& PeerAliases() {
    static const std::unordered_map<std::string_view, std::string_view> aliases = {
        {"JZ", "JE"}, {"JNBE", "JA"}, {"JNL", "JGE"}, {"JNLE", "JG"}, {"JP", "JPE"},
        {"JNP", "JPO"}, {"SETZ", "SETE"}, {"SETNZ", "SETNE"}, {"SETNBE", "SETA"},
        {"SETNL", "SETGE"}, {"SETNLE", "SETG"}, {"SETP", "SETPE"}, {"SETNP", "SETPO"},
        {"CMOVZ", "CMOVE"}, {"CMOVNZ", "CMOVNE"}, {"CMOVNBE", "CMOVA"}, {"CMOVNL", "CMOVGE"},
        {"CMOVNLE", "CMOVG"}, {"CMOVP", "CMOVPE"}, {"CMOVNP", "CMOVPO"}, {"FWAIT", "WAIT"},
        {"FNSTSW", "FSTSW"}, {"FNSTCW", "FSTCW"}, {"FNSTENV", "FSTENV"}, {"FNSAVE", "FSAVE"},
        {"FNCLEX", "FCLEX"}, {"FNINIT", "FINIT"}, {"FENI8087_NOP", "FENI"},
        {"FDISI8087_NOP", "FDISI"},
        // string commands by their size-suffixed names
        {"MOVSB", "MOVS"}, {"MOVSW", "MOVS"}, {"MOVSD", "MOVS"}, {"CMPSB", "CMPS"},
        {"CMPSW", "CMPS"}, {"CMPSD", "CMPS"}, {"LODSB", "LODS"}, {"LODSW", "LODS"},
        {"LODSD", "LODS"}, {"STOSB", "STOS"}, {"STOSW", "STOS"}, {"STOSD", "STOS"},
        {"SCASB", "SCAS"}, {"SCASW", "SCAS"}, {"SCASD", "SCAS"}, {"INSB", "INS"},
        {"INSW", "INS"}, {"INSD", "INS"}, {"OUTSB", "OUTS"}, {"OUTSW", "OUTS"},
        {"OUTSD", "OUTS"},
    };
    return aliases;
}

bool IsStringCommand(std::string_view name) {
    return name == "MOVS" || name == "CMPS" || name == "LODS" || name == "STOS" ||
           name == "SCAS" || name == "INS" || name == "OUTS";
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool UsesOnlyLegacyRegisters(const ZydisDecodedInstruction& instruction,
                             const ZydisDecodedOperand* operands) {
    for (int i = 0; i < instruction.operand_count; ++i) {
        if (operands[i].type != ZYDIS_OPERAND_TYPE_REGISTER) continue;
        switch (ZydisRegisterGetClass(operands[i].reg.value)) {
        case ZYDIS_REGCLASS_XMM:
        case ZYDIS_REGCLASS_YMM:
        case ZYDIS_REGCLASS_ZMM:
        case ZYDIS_REGCLASS_TMM:
        case ZYDIS_REGCLASS_MASK:
        case ZYDIS_REGCLASS_BOUND:
        case ZYDIS_REGCLASS_GPR64:
            return false;
        default:
            break;
        }
    }
    return true;
}

// Forms that the peer names like covered commands but the table has no row for. The reason is
// what the report prints.
const char* FormTheTableLacks(const ZydisDecodedInstruction& instruction, std::string_view name) {
    const bool map0F = instruction.opcode_map == ZYDIS_OPCODE_MAP_0F;
    const bool map1 = instruction.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT;
    const uint8_t opcode = instruction.opcode;
    const uint8_t reg = instruction.raw.modrm.reg;
    if (name == "NOP" && !(map1 && opcode == 0x90)) return "NOP forms other than 90";
    if (name == "TEST" && map1 && (opcode == 0xF6 || opcode == 0xF7) && reg == 1)
        return "TEST F6/F7 /1";
    if (name == "PREFETCH" && map0F && opcode == 0x0D && reg > 1) return "PREFETCH 0F 0D /2../7";
    if (name == "SFENCE" && instruction.raw.modrm.rm != 0) return "SFENCE with rm 1..7";
    if (map1 && (opcode == 0xC0 || opcode == 0xC1 || (opcode >= 0xD0 && opcode <= 0xD3)) &&
        reg == 6)
        return "shift group /6 (SAL alias of SHL)";
    if (map1 && opcode >= 0xD8 && opcode <= 0xDF && instruction.raw.modrm.mod == 3) {
        const uint8_t modrm = static_cast<uint8_t>(0xC0 | reg << 3 | instruction.raw.modrm.rm);
        const bool alias = (opcode == 0xDC && modrm >= 0xD0 && modrm <= 0xDF) ||
                           (opcode == 0xDD && modrm >= 0xC8 && modrm <= 0xCF) ||
                           (opcode == 0xDE && modrm >= 0xD0 && modrm <= 0xD7) ||
                           (opcode == 0xDF && modrm >= 0xC8 && modrm <= 0xDF);
        if (alias) return "x87 alias register encodings (FCOM2, FXCH4, FSTP8 ...)";
    }
    return nullptr;
}

}  // namespace

PeerView ViewOfPeer(const ZydisDecodedInstruction& instruction,
                    const ZydisDecodedOperand* operands) {
    PeerView view;
    view.peerName = Upper(ZydisMnemonicGetString(instruction.mnemonic));
    if (instruction.encoding != ZYDIS_INSTRUCTION_ENCODING_LEGACY &&
        instruction.encoding != ZYDIS_INSTRUCTION_ENCODING_3DNOW) {
        view.uncoveredWhy = "VEX/EVEX/XOP encoding";
        return view;
    }
    if (!UsesOnlyLegacyRegisters(instruction, operands)) {
        view.uncoveredWhy = "XMM or other newer register class";
        return view;
    }
    std::string name = view.peerName;
    if (auto alias = PeerAliases().find(name); alias != PeerAliases().end())
        name = std::string(alias->second);
    if (name == "RET") {
        bool far = instruction.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT &&
                   (instruction.opcode == 0xCA || instruction.opcode == 0xCB);
        name = far ? "RETF" : "RETN";
    }
    if (IsStringCommand(name)) {
        if (instruction.attributes & ZYDIS_ATTRIB_HAS_REP) name.insert(0, "REP ");
        else if (instruction.attributes & ZYDIS_ATTRIB_HAS_REPE) name.insert(0, "REPE ");
        else if (instruction.attributes & ZYDIS_ATTRIB_HAS_REPNE) name.insert(0, "REPNE ");
    }
    if (!TableMnemonics().contains(name)) {
        view.uncoveredWhy = name.find(' ') != std::string::npos
                                ? "REP form of a string command that the table lacks"
                                : "mnemonic not in the table";
        return view;
    }
    if (const char* lacking = FormTheTableLacks(instruction, name)) {
        view.uncoveredWhy = lacking;
        return view;
    }
    if (instruction.attributes & ZYDIS_ATTRIB_HAS_LOCK) name.insert(0, "LOCK ");
    view.covered = true;
    view.mnemonic = std::move(name);
    return view;
}

std::string MnemonicOfText(const char* text) {
    std::string_view rest(text);
    auto nextWord = [&rest]() {
        size_t end = rest.find(' ');
        std::string_view word = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return std::string(word);
    };
    std::string mnemonic;
    std::string word = nextWord();
    if (word == "LOCK") {
        mnemonic = "LOCK ";
        word = nextWord();
    }
    if (word == "REP" || word == "REPE" || word == "REPNE") {
        word += ' ';
        word += nextWord();
    }
    if (word == "LOOPD") word = "LOOP";
    else if (word == "LOOPDE") word = "LOOPE";
    else if (word == "LOOPDNE") word = "LOOPNE";
    mnemonic += word;
    return mnemonic;
}

namespace {

bool IsRegisterName(std::string_view word) {
    static const std::unordered_set<std::string_view> names = {
        "AL", "CL", "DL", "BL", "AH", "CH", "DH", "BH", "AX", "CX", "DX", "BX", "SP", "BP",
        "SI", "DI", "EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI", "ES", "CS", "SS",
        "DS", "FS", "GS", "MM0", "MM1", "MM2", "MM3", "MM4", "MM5", "MM6", "MM7", "CR0", "CR1",
        "CR2", "CR3", "CR4", "CR5", "CR6", "CR7", "DR0", "DR1", "DR2", "DR3", "DR4", "DR5",
        "DR6", "DR7", "ST0", "ST1", "ST2", "ST3", "ST4", "ST5", "ST6", "ST7"};
    return names.contains(word);
}

void AppendRegister(std::string& out, std::string_view name) {
    if (!out.empty()) out += ' ';
    out += name;
}

}  // namespace

std::string RegistersOfText(const char* text) {
    std::string_view rest(text);
    // Past the mnemonic (and a LOCK or REP word before it).
    for (int words = 0; words < 3; ++words) {
        size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return {};
        std::string_view word = rest.substr(0, blank);
        rest = rest.substr(blank + 1);
        if (word != "LOCK" && word != "REP" && word != "REPE" && word != "REPNE") break;
    }
    std::string out;
    for (size_t i = 0; i < rest.size();) {
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < rest.size() && std::isalnum(static_cast<unsigned char>(rest[end]))) ++end;
        std::string word(rest.substr(i, end - i));
        if (word == "ST" && end + 2 < rest.size() && rest[end] == '(' && rest[end + 2] == ')') {
            word += rest[end + 1];
            end += 3;
        } else if (word == "ST") {
            word = "ST0";
        }
        const bool override = end < rest.size() && rest[end] == ':' && word.size() == 2 &&
                              word[1] == 'S';
        if (IsRegisterName(word) && !override) AppendRegister(out, word);
        i = end;
    }
    return out;
}

std::string RegistersOfPeer(const ZydisDecodedInstruction& instruction,
                            const ZydisDecodedOperand* operands) {
    std::string out;
    for (int i = 0; i < instruction.operand_count_visible; ++i) {
        const ZydisDecodedOperand& operand = operands[i];
        if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            AppendRegister(out, Upper(ZydisRegisterGetString(operand.reg.value)));
        } else if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            if (operand.mem.base != ZYDIS_REGISTER_NONE)
                AppendRegister(out, Upper(ZydisRegisterGetString(operand.mem.base)));
            if (operand.mem.index != ZYDIS_REGISTER_NONE)
                AppendRegister(out, Upper(ZydisRegisterGetString(operand.mem.index)));
        }
    }
    return out;
}

}  // namespace stepwise::differential
