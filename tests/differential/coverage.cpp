/*
 * Turns a command decoded by Zydis and a line of command text into plain strings that can be
 * compared with ==. ViewOfPeer renames the Zydis mnemonic in a fixed order: aliases, string size
 * suffixes, near or far return, then the REP and LOCK words in front. MnemonicOfText cuts a string
 * of the same shape from the text. RegistersOfPeer and RegistersOfText do the same for registers,
 * both building blank-separated lists through AppendRegister. The functions share only constant
 * lookup tables, built on first use, so they can be called in any order.
 */
#include "coverage.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace stepwise::differential {
namespace {

// The peer's names that differ from this decoder's for the same command.
const std::unordered_map<std::string_view, std::string_view>& PeerAliases() {
    // Keys and values are views of string literals, which live as long as the program, so the
    // views stay valid.
    static const std::unordered_map<std::string_view, std::string_view> aliases = {
        {"JZ", "JE"}, {"JNBE", "JA"}, {"JNL", "JGE"}, {"JNLE", "JG"}, {"JP", "JPE"},
        {"JNP", "JPO"}, {"SETZ", "SETE"}, {"SETNZ", "SETNE"}, {"SETNBE", "SETA"},
        {"SETNL", "SETGE"}, {"SETNLE", "SETG"}, {"SETP", "SETPE"}, {"SETNP", "SETPO"},
        {"CMOVZ", "CMOVE"}, {"CMOVNZ", "CMOVNE"}, {"CMOVNBE", "CMOVA"}, {"CMOVNL", "CMOVGE"},
        {"CMOVNLE", "CMOVG"}, {"CMOVP", "CMOVPE"}, {"CMOVNP", "CMOVPO"}, {"FWAIT", "WAIT"},
        {"FNSTSW", "FSTSW"}, {"FNSTCW", "FSTCW"}, {"FNSTENV", "FSTENV"}, {"FNSAVE", "FSAVE"},
        {"FNCLEX", "FCLEX"}, {"FNINIT", "FINIT"}, {"FENI8087_NOP", "FENI"},
        {"FDISI8087_NOP", "FDISI"}, {"FSTPNCE", "FSTP"}, {"FSETPM287_NOP", "FSETPM"},
    };
    return aliases;
}

// The string commands by their size-suffixed names (for the one-byte string opcodes only: the
// same names are SSE commands elsewhere).
const std::unordered_map<std::string_view, std::string_view>& StringAliases() {
    static const std::unordered_map<std::string_view, std::string_view> aliases = {
        {"MOVSB", "MOVS"}, {"MOVSW", "MOVS"}, {"MOVSD", "MOVS"}, {"CMPSB", "CMPS"},
        {"CMPSW", "CMPS"}, {"CMPSD", "CMPS"}, {"LODSB", "LODS"}, {"LODSW", "LODS"},
        {"LODSD", "LODS"}, {"STOSB", "STOS"}, {"STOSW", "STOS"}, {"STOSD", "STOS"},
        {"SCASB", "SCAS"}, {"SCASW", "SCAS"}, {"SCASD", "SCAS"}, {"INSB", "INS"},
        {"INSW", "INS"}, {"INSD", "INS"}, {"OUTSB", "OUTS"}, {"OUTSW", "OUTS"},
        {"OUTSD", "OUTS"},
    };
    return aliases;
}

// Expects the name after StringAliases and before a prefix word is added: MOVSB and REP MOVS both
// give false.
bool IsStringCommand(std::string_view name) {
    return name == "MOVS" || name == "CMPS" || name == "LODS" || name == "STOS" ||
           name == "SCAS" || name == "INS" || name == "OUTS";
}

std::string Upper(std::string_view text) {
    std::string out(text);
    // std::toupper is undefined for negative values, hence the step through unsigned char.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool IsStringOpcode(const ZydisDecodedInstruction& instruction) {
    if (instruction.opcode_map != ZYDIS_OPCODE_MAP_DEFAULT) return false;
    // Clearing the low bit folds the byte form and the wide form together: A4 and A5 both become
    // A4. The map test above matters because the same opcode numbers mean other commands in the 0F
    // map.
    const uint8_t base = instruction.opcode & 0xFE;
    return base == 0xA4 || base == 0xA6 || base == 0xAA || base == 0xAC || base == 0xAE ||
           base == 0x6C || base == 0x6E;
}

PeerView ViewOfPeer(const ZydisDecodedInstruction& instruction,
                    const ZydisDecodedOperand* operands) {
    (void)operands;
    PeerView view;
    view.peerName = Upper(ZydisMnemonicGetString(instruction.mnemonic));
    std::string name = view.peerName;
    if (auto alias = PeerAliases().find(name); alias != PeerAliases().end())
        name = std::string(alias->second);
    // The opcode decides, not the name: MOVSD from A5 becomes MOVS, while the SSE MOVSD from the
    // 0F map keeps its name.
    if (IsStringOpcode(instruction)) {
        if (auto alias = StringAliases().find(name); alias != StringAliases().end())
            name = std::string(alias->second);
    }
    if (name == "RET") {
        // CA and CB are the far returns; any other opcode that reaches this point is written as
        // RETN.
        bool far = instruction.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT &&
                   (instruction.opcode == 0xCA || instruction.opcode == 0xCB);
        name = far ? "RETF" : "RETN";
    }
    // Other commands get no REP word, even when Zydis reports such an attribute for them.
    if (IsStringCommand(name)) {
        if (instruction.attributes & ZYDIS_ATTRIB_HAS_REP) name.insert(0, "REP ");
        else if (instruction.attributes & ZYDIS_ATTRIB_HAS_REPE) name.insert(0, "REPE ");
        else if (instruction.attributes & ZYDIS_ATTRIB_HAS_REPNE) name.insert(0, "REPNE ");
    }
    // Added last so that LOCK stands in front of everything else, the order MnemonicOfText
    // produces.
    if (instruction.attributes & ZYDIS_ATTRIB_HAS_LOCK) name.insert(0, "LOCK ");
    view.covered = true;
    view.mnemonic = std::move(name);
    return view;
}

std::string MnemonicOfText(const char* text) {
    std::string_view rest(text);
    // Cuts the next word off rest. Once no blank is left, rest becomes empty and further calls
    // return an empty string.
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
    // LOCK has been taken off by now, so a REP word is found both at the start of the text and
    // behind LOCK.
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
    if (names.contains(word)) return true;
    // Exactly one digit from 0 to 7 may follow, the vector registers that 32-bit code can name;
    // XMM8 and XMM10 are refused.
    if (word.size() == 4 && (word.starts_with("XMM") || word.starts_with("YMM") ||
                             word.starts_with("ZMM")))
        return word[3] >= '0' && word[3] <= '7';
    return word.size() == 2 && word[0] == 'K' && word[1] >= '0' && word[1] <= '7';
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
        // A text that ends with its mnemonic has no operands, hence no registers.
        if (blank == std::string_view::npos) return {};
        std::string_view word = rest.substr(0, blank);
        rest = rest.substr(blank + 1);
        // The first word that is not a prefix is the mnemonic, and the operands begin behind it.
        // Three rounds are enough for LOCK, a REP word and the mnemonic.
        if (word != "LOCK" && word != "REP" && word != "REPE" && word != "REPNE") break;
    }
    std::string out;
    // Takes whole runs of letters and digits, so a register name inside a longer word does not
    // count.
    for (size_t i = 0; i < rest.size();) {
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < rest.size() && std::isalnum(static_cast<unsigned char>(rest[end]))) ++end;
        std::string word(rest.substr(i, end - i));
        // ST(3) is joined to ST3 and end moves past the closing bracket, so the digit is not read
        // again as a word. A bare ST means the top of the stack, ST0.
        if (word == "ST" && end + 2 < rest.size() && rest[end] == '(' && rest[end + 2] == ')') {
            word += rest[end + 1];
            end += 3;
        } else if (word == "ST") {
            word = "ST0";
        }
        // In FS:[EAX] the FS is followed by a colon and dropped, leaving EAX; in a move to FS it
        // is an operand and stays.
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
        // The writemask of an EVEX command is an operand to the peer; K0 (no mask) is not written.
        if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER &&
            operand.encoding == ZYDIS_OPERAND_ENCODING_MASK && operand.reg.value == ZYDIS_REGISTER_K0)
            continue;
        if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            AppendRegister(out, Upper(ZydisRegisterGetString(operand.reg.value)));
        } else if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            // Base comes before index to match the order of the text, because the lists are
            // compared as strings.
            if (operand.mem.base != ZYDIS_REGISTER_NONE)
                AppendRegister(out, Upper(ZydisRegisterGetString(operand.mem.base)));
            if (operand.mem.index != ZYDIS_REGISTER_NONE)
                AppendRegister(out, Upper(ZydisRegisterGetString(operand.mem.index)));
        }
    }
    return out;
}

}  // namespace stepwise::differential
