// Differential test of the decoder: a linear sweep of the code sections of Wine's 32-bit PE
// files with an independent decoder; at every command it finds whose encoding the instruction
// table covers, our decoder must give the same length and the same mnemonic. Disagreements that
// the decoder's own rules call for are counted as expected differences by reason; every other
// disagreement fails the test and is listed with its bytes.
//
// Usage: disasm_differential [--limit N] [--sample K] [--examples N] [file.dll ...]
//   --limit N    only the first N files (after sampling)
//   --sample K   only every K-th file of the folder
//   --examples N examples printed per group (default 3)
//   --random N   sweep N pseudo-random bytes (fixed seed) in place of the files: reaches the
//                rare encodings that compiled code never has
//   --raw FILE   sweep the bytes of FILE as one block of code (an assembled listing)
#include <Zydis/Zydis.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "coverage.h"
#include "disasm/disasm.h"
#include "pe_image.h"
#include "hex_text.h"
#include "operand_text.h"

using stepwise::testing::HexBytes;

namespace stepwise::differential {
namespace {

using disasm::DisasmResult;

// The defaults describe a full run: no limit, every file, three examples per group. Zero in
// randomBytes and an empty raw mean that the files are swept.
struct Options {
    size_t limit = 0;
    // Used as the step of the loop in FilesToSweep, so it must never be 0; ParseOptions refuses
    // that value.
    size_t sample = 1;
    size_t examples = 3;
    size_t randomBytes = 0;
    std::string raw;
    std::vector<std::string> files;
};

// count takes in every case of the group, while examples keeps only the first few texts.
struct Group {
    uint64_t count = 0;
    std::vector<std::string> examples;
};

struct IsaFigures {
    uint64_t commands = 0, sameLength = 0, sameMnemonic = 0;
};

struct Figures {
    uint64_t files = 0, sections = 0, bytes = 0;
    uint64_t peerCommands = 0, peerUndecodable = 0;
    uint64_t covered = 0, sameLength = 0, sameMnemonic = 0, agreeing = 0;
    uint64_t expected = 0, faults = 0, modeFaults = 0, errorsOnValid = 0, jumpsCompared = 0;
    uint64_t registersCompared = 0, registerFaults = 0, displacementsCompared = 0;
    uint64_t operandsChecked = 0, operandFaults = 0, memoryCompared = 0;
    std::map<std::string, Group> expectedByReason;
    std::map<std::string, Group> faultGroups;
    std::map<std::string, uint64_t> uncoveredByReason;
    std::map<std::string, uint64_t> uncoveredByName;
    std::map<std::string, IsaFigures> byIsaSet;
};

// ----- the rules of the decoder that make it differ on purpose -------------------------------

bool IsSegmentPrefix(uint8_t b) {
    // The override bytes for ES, CS, SS, DS, FS and GS, in that order.
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65;
}

struct PrefixWalk {
    size_t taken = 0;       // prefix bytes taken
    bool repeated = false;  // the loop ended at a repeated prefix
    uint8_t rep = 0;        // F2 or F3 when taken
};

// Whether only 66 and segment bytes lie between the byte at `bytes` and a 0F 1F (a long NOP).
bool BeforeLongNop(const uint8_t* bytes, size_t size) {
    // Starts at 1 because bytes[0] is the 66 being judged. In 66 66 0F 1F, called on the second
    // 66, it sees 0F 1F at once and returns true. If the bytes run out first, the answer is false.
    for (size_t i = 1; i + 1 < size; ++i) {
        if (bytes[i] == 0x0F) return bytes[i + 1] == 0x1F;
        if (bytes[i] != 0x66 && !IsSegmentPrefix(bytes[i])) return false;
    }
    return false;
}

// The decoder's prefix loop: a second prefix of a kind already taken ends it, except a 66
// before a long NOP.
PrefixWalk WalkPrefixes(const uint8_t* bytes, size_t size) {
    PrefixWalk walk;
    // One flag per kind: a second segment byte counts as repeated even when it names another
    // segment.
    bool segment = false, operand = false, address = false, lock = false;
    for (; walk.taken < size; ++walk.taken) {
        uint8_t b = bytes[walk.taken];
        bool* seen = nullptr;
        if (IsSegmentPrefix(b)) seen = &segment;
        else if (b == 0x66) seen = &operand;
        else if (b == 0x67) seen = &address;
        else if (b == 0xF0) seen = &lock;
        else if (b == 0xF2 || b == 0xF3) {
            // F2 and F3 are one kind, so F2 after F3 also ends the walk. The byte itself is kept,
            // since HasRepRow has to tell the two apart.
            if (walk.rep != 0) {
                walk.repeated = true;
                return walk;
            }
            walk.rep = b;
            continue;
        } else {
            return walk;
        }
        // The look-ahead stays within the first 15 bytes, the longest x86 command. The window
        // shrinks as taken grows and is empty at 15, so a long run of 66 bytes ends as repeated
        // and the subtraction cannot go below zero.
        if (*seen && !(b == 0x66 && BeforeLongNop(bytes + walk.taken,
                                                  std::min(size, size_t{15}) - walk.taken))) {
            walk.repeated = true;
            return walk;
        }
        *seen = true;
    }
    return walk;
}

// The REP string rows of the table: F3 with every string command, F2 with CMPS and SCAS.
bool HasRepRow(uint8_t rep, uint8_t opcode) {
    uint8_t base = opcode & 0xFE;
    // F2 repeats while not equal, which has a meaning only for the commands that compare. F2 A6
    // has a row, F2 A4 has none.
    if (rep == 0xF2) return base == 0xA6 || base == 0xAE;
    return base == 0xA4 || base == 0xA6 || base == 0xAA || base == 0xAC || base == 0xAE ||
           base == 0x6C || base == 0x6E;
}

// The length of an unknown command: its prefixes and one byte, or two when it begins with
// 0F or FF.
uint32_t UnknownLength(const uint8_t* bytes, size_t size, size_t prefixes) {
    // For F3 0F 58 with one prefix the length is 2, then 3 because of the 0F. The caller makes
    // sure that a byte follows the prefixes. At the end of the section the second byte is not
    // counted.
    size_t length = prefixes + 1;
    if ((bytes[prefixes] == 0x0F || bytes[prefixes] == 0xFF) && length < size) ++length;
    return static_cast<uint32_t>(length);
}

// The reason when a disagreement is what the decoder's rules call for, else nullptr. Each rule
// also checks what the decoder shows in that case.
const char* ExpectedReason(const uint8_t* bytes, size_t size,
                           const ZydisDecodedInstruction& peer, const DisasmResult& ours,
                           uint32_t ourLength) {
    // The rules are tried in order and the first that fits decides. The text and length of our
    // decoder are part of nearly all of them, so a command that a rule covers but that comes out
    // in another way still counts as a fault.
    PrefixWalk walk = WalkPrefixes(bytes, size);
    if (walk.repeated) {
        if (ourLength == 1 && std::strncmp(ours.text, "PREFIX ", 7) == 0)
            return "repeated prefix: the first prefix is a command of its own (PREFIX ...)";
        return nullptr;
    }
    // Only prefixes up to the end of the section: bytes[walk.taken] would lie past the end.
    if (walk.taken >= size) return nullptr;
    const bool unknown = std::strcmp(ours.text, "???") == 0 && ours.errorCode == 1 &&
                         ourLength == UnknownLength(bytes, size, walk.taken);
    // Returns in both cases, so the rules below see only commands without F2 or F3, or string
    // commands that have a REP row.
    if (walk.rep != 0 && !HasRepRow(walk.rep, bytes[walk.taken]))
        return unknown ? "REP byte joins the code word: no REP row for this command" : nullptr;
    // The length must agree here, so this rule excuses a different name and nothing else.
    if (peer.meta.isa_set == ZYDIS_ISA_SET_MPX && ourLength == peer.length &&
        std::strncmp(ours.text, "NOP", 3) == 0)
        return "MPX: the hint NOPs 0F 1A and 0F 1B, as processors without MPX run them";
    if (peer.mnemonic == ZYDIS_MNEMONIC_UD0 && unknown)
        return "UD0 (0F FF) is an unknown command of two bytes, as older processors read it";
    if (peer.mnemonic == ZYDIS_MNEMONIC_PFSQRT && std::strncmp(ours.text, "PFRSQRT", 7) == 0)
        return "3DNow! suffix 97 is PFRSQRT (the peer names it PFSQRT)";
    if (peer.opcode_map == ZYDIS_OPCODE_MAP_MAP5 || peer.opcode_map == ZYDIS_OPCODE_MAP_MAP6)
        return unknown || std::strcmp(ours.text, "???") == 0
                   ? "AVX512-FP16 (EVEX maps 5 and 6) is not decoded"
                   : nullptr;
    // With mod 3 the ModRM byte names a register and the move is an ordinary one, which has to
    // agree.
    if (peer.opcode_map == ZYDIS_OPCODE_MAP_0F && peer.opcode >= 0x20 && peer.opcode <= 0x23 &&
        peer.raw.modrm.mod != 3 && unknown)
        return "control/debug register move with a memory ModRM byte matches no row";
    return nullptr;
}

// Commands whose implicit memory operands the peer does not write.
bool HasImplicitMemoryOperands(const std::string& mnemonic) {
    static const char* const names[] = {"MOVS", "CMPS", "LODS", "STOS", "SCAS", "INS", "OUTS",
                                        "XLAT"};
    std::string_view base(mnemonic);
    // Cuts off LOCK and REP words, so REP MOVS is looked up as MOVS.
    if (size_t blank = base.rfind(' '); blank != std::string_view::npos)
        base = base.substr(blank + 1);
    for (const char* name : names)
        if (base == name) return true;
    return false;
}

// Register rules of the table that give other sizes than the processor: the registers must
// agree once 16-bit names are written as 32-bit ones.
const char* RegisterRule(const ZydisDecodedInstruction& peer, const std::string& mnemonic) {
    // Gives only the reason a register difference may have. CompareRegisters still checks that the
    // two lists agree after widening, or that our text names no register.
    if (mnemonic == "ARPL") return "registers: ARPL takes operand-size registers (row 63: 12,1)";
    if (mnemonic == "MOV" && peer.opcode_map == ZYDIS_OPCODE_MAP_DEFAULT && peer.opcode == 0x8C)
        return "registers: MOV from a segment register is forced to 16 bits (row 8C, flag 20)";
    if (mnemonic == "SLDT" || mnemonic == "STR" || mnemonic == "SMSW")
        return "registers: SLDT, STR, SMSW take a 16-bit r/m operand (kind 14)";
    if (mnemonic == "PINSRW") return "registers: PINSRW takes a 16-bit r/m operand (kind 14)";
    if (mnemonic == "CLZERO" || mnemonic == "INVLPGA" || mnemonic == "INVLPGB" ||
        mnemonic == "VMLOAD" || mnemonic == "VMSAVE" || mnemonic == "VMRUN" || mnemonic == "SKINIT")
        return "registers: the implicit registers of AMD system commands are not written";
    return nullptr;
}

std::string Widened(const std::string& registers) {
    static const std::map<std::string, std::string> wide = {
        {"AX", "EAX"}, {"CX", "ECX"}, {"DX", "EDX"}, {"BX", "EBX"},
        {"SP", "ESP"}, {"BP", "EBP"}, {"SI", "ESI"}, {"DI", "EDI"}};
    std::string out, word;
    // Ends the current word: writes it, widened when it is in the table, and clears it. AX SI
    // becomes EAX ESI; AL and CR0 pass through unchanged.
    auto flush = [&] {
        if (word.empty()) return;
        auto it = wide.find(word);
        if (!out.empty()) out += ' ';
        out += it == wide.end() ? word : it->second;
        word.clear();
    };
    for (char c : registers) {
        if (c == ' ') flush();
        else word += c;
    }
    // The last word has no blank behind it, so the loop leaves it unwritten.
    flush();
    return out;
}

std::string Sorted(const std::string& registers) {
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word inside the loop, so no step is needed after it.
    for (char c : registers + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    std::sort(words.begin(), words.end());
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// ----- the sweep -----------------------------------------------------------------------------


class Sweeper {
public:
    // Keeps references to both arguments, so they must outlive the Sweeper. Zydis is set to 32-bit
    // code with a 32-bit stack, which fixes how operand sizes and addresses are read.
    Sweeper(const Options& options, Figures& figures) : options_(options), figures_(figures) {
        ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
        ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_INTEL);
    }

    void SweepSection(const std::string& file, const CodeSection& section) {
        const uint8_t* bytes = section.bytes.data();
        const size_t size = section.bytes.size();
        // The sweep follows the peer's lengths, not ours. A wrong length from our decoder
        // therefore costs one comparison and does not shift the ones after it.
        for (size_t offset = 0; offset < size;) {
            ZydisDecodedInstruction peer;
            ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
            if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, bytes + offset, size - offset,
                                                     &peer, operands))) {
                ++figures_.peerUndecodable;
                // One byte on and try again: after data or an unknown encoding the sweep falls
                // back into step by itself.
                ++offset;
                continue;
            }
            ++figures_.peerCommands;
            Compare(file, section, offset, peer, operands);
            offset += peer.length;
        }
    }

private:
    void Compare(const std::string& file, const CodeSection& section, size_t offset,
                 const ZydisDecodedInstruction& peer, const ZydisDecodedOperand* operands) {
        const uint8_t* at = section.bytes.data() + offset;
        const uint32_t left = static_cast<uint32_t>(section.bytes.size() - offset);
        const uint32_t address = section.address + static_cast<uint32_t>(offset);

        uint32_t sizeOnly = disasm::Disassemble(at, left, address, &result_, disasm::SizeOnly, 0);
        uint32_t length = disasm::Disassemble(at, left, address, &result_, disasm::NamedText, 0);
        if (sizeOnly != length) {
            ++figures_.modeFaults;
            AddExample(figures_.faultGroups["length in SizeOnly mode differs from NamedText"],
                       file, address, at, peer, operands, length,
                       " (SizeOnly " + std::to_string(sizeOnly) + ")");
        }

        CheckOperands(file, address, at, left, peer, operands, length);
        PeerView view = ViewOfPeer(peer, operands);
        if (!view.covered) {
            ++figures_.uncoveredByReason[view.uncoveredWhy];
            ++figures_.uncoveredByName[view.peerName];
            return;
        }
        ++figures_.covered;
        std::string mnemonic = MnemonicOfText(result_.text);
        const bool sameLength = length == peer.length;
        const bool sameMnemonic = mnemonic == view.mnemonic;
        figures_.sameLength += sameLength;
        figures_.sameMnemonic += sameMnemonic;
        IsaFigures& isa = figures_.byIsaSet[ZydisISASetGetString(peer.meta.isa_set)];
        ++isa.commands;
        isa.sameLength += sameLength;
        isa.sameMnemonic += sameMnemonic;
        if (sameLength && sameMnemonic) {
            ++figures_.agreeing;
            CompareJumpTarget(file, address, at, peer, operands, length);
            CompareRegisters(file, address, at, peer, operands, length, view.mnemonic);
            CompareDisplacement(file, address, at, peer, operands, length, view.mnemonic);
            CompareMemoryOperands(file, address, at, peer, operands, length, view.mnemonic);
            if (result_.errorCode != 0) {
                ++figures_.errorsOnValid;
                AddExample(figures_.faultGroups["error reported for a valid command: " +
                                                view.mnemonic + " \"" + result_.remark + "\""],
                           file, address, at, peer, operands, length, "");
            }
            return;
        }
        if (const char* reason = ExpectedReason(at, left, peer, result_, length)) {
            ++figures_.expected;
            AddExample(figures_.expectedByReason[reason], file, address, at, peer, operands,
                       length, "");
            return;
        }
        ++figures_.faults;
        char key[160];
        std::snprintf(key, sizeof key, "%s %s | peer %s, ours %s", sameLength ? "" : "LENGTH",
                      sameMnemonic ? "" : "MNEMONIC", view.mnemonic.c_str(), mnemonic.c_str());
        AddExample(figures_.faultGroups[key], file, address, at, peer, operands, length, "");
    }

    // A relative jump or call (32-bit operand size) must reach the peer's destination. The
    // mnemonic and length agree already.
    void CompareJumpTarget(const std::string& file, uint32_t address, const uint8_t* at,
                           const ZydisDecodedInstruction& peer, const ZydisDecodedOperand* operands,
                           uint32_t length) {
        // With a 16-bit operand size the destination is cut to 16 bits, a case this check leaves
        // out.
        if (peer.operand_width != 32) return;
        for (int i = 0; i < peer.operand_count_visible; ++i) {
            if (operands[i].type != ZYDIS_OPERAND_TYPE_IMMEDIATE || !operands[i].imm.is_relative)
                continue;
            ZyanU64 target = 0;
            // Zydis computes the destination from the address of the command, its length and the
            // signed offset. At 10001000 a two-byte jump with offset 5 leads to 10001007.
            if (!ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&peer, &operands[i], address, &target)))
                return;
            ++figures_.jumpsCompared;
            if (result_.jumpTarget == static_cast<uint32_t>(target)) return;
            ++figures_.faults;
            char extra[64];
            std::snprintf(extra, sizeof extra, " (jumpTarget %08X, peer %08X)", result_.jumpTarget,
                          static_cast<uint32_t>(target));
            AddExample(figures_.faultGroups["jumpTarget differs from the peer's destination"],
                       file, address, at, peer, operands, length, extra);
            // The first relative operand settles the check, so one command adds at most one jump
            // fault.
            return;
        }
    }

    // The registers the two texts name, in order. String commands and XLAT are left out: the
    // peer does not write their implicit memory operands.
    void CompareRegisters(const std::string& file, uint32_t address, const uint8_t* at,
                          const ZydisDecodedInstruction& peer, const ZydisDecodedOperand* operands,
                          uint32_t length, const std::string& mnemonic) {
        if (HasImplicitMemoryOperands(mnemonic)) return;
        ++figures_.registersCompared;
        std::string ours = RegistersOfText(result_.text);
        std::string theirs = RegistersOfPeer(peer, operands);
        // The order of XCHG's two operands has no effect on the result, so only the set of
        // registers is compared.
        if (mnemonic == "XCHG" || mnemonic == "LOCK XCHG") {
            ours = Sorted(ours);
            theirs = Sorted(theirs);
        }
        // The peer writes the implicit ST(0) of FUCOMP ST(i) and the like.
        if (theirs.starts_with("ST0 ") && theirs.substr(4) == ours) return;
        if (ours == theirs) return;
        if (const char* reason = RegisterRule(peer, mnemonic)) {
            // Widening makes AX and EAX equal but still tells AX from CX, so a wrong register
            // number stays a fault. An empty list on our side is accepted for the commands
            // RegisterRule names.
            if (Widened(ours) == Widened(theirs) || ours.empty()) {
                ++figures_.expected;
                AddExample(figures_.expectedByReason[reason], file, address, at, peer, operands,
                           length, "");
                return;
            }
        }
        // Kept apart from faults, which is why main tests this counter as well.
        ++figures_.registerFaults;
        AddExample(figures_.faultGroups["REGISTERS | " + mnemonic], file, address, at, peer,
                   operands, length,
                   " (registers: peer \"" + theirs + "\", ours \"" + ours + "\")");
    }

    // The displacement (or absolute address) of a visible memory operand in 32-bit addressing
    // is `addressConstant`.
    void CompareDisplacement(const std::string& file, uint32_t address, const uint8_t* at,
                             const ZydisDecodedInstruction& peer,
                             const ZydisDecodedOperand* operands, uint32_t length,
                             const std::string& mnemonic) {
        // A 16-bit address has a displacement of another width, and the implicit operands of
        // string commands have none to compare.
        if (peer.address_width != 32 || HasImplicitMemoryOperands(mnemonic)) return;
        for (int i = 0; i < peer.operand_count_visible; ++i) {
            const ZydisDecodedOperand& operand = operands[i];
            if (operand.type != ZYDIS_OPERAND_TYPE_MEMORY) continue;
            // An operand such as [EBX] has no displacement and must give 0. A negative one is
            // compared as its 32-bit pattern: -8 becomes FFFFFFF8.
            const uint32_t theirs = operand.mem.disp.has_displacement
                                        ? static_cast<uint32_t>(operand.mem.disp.value)
                                        : 0;
            ++figures_.displacementsCompared;
            if (result_.addressConstant == theirs) return;
            ++figures_.faults;
            char extra[80];
            std::snprintf(extra, sizeof extra, " (addressConstant %08X, peer %08X)",
                          result_.addressConstant, theirs);
            AddExample(figures_.faultGroups["addressConstant differs from the peer's displacement"],
                       file, address, at, peer, operands, length, extra);
            // Only the first memory operand is compared, since result_ has a single
            // addressConstant.
            return;
        }
    }

    // The operand records of every command write its text, and are the same in DataOnly mode.
    void CheckOperands(const std::string& file, uint32_t address, const uint8_t* at, uint32_t left,
                       const ZydisDecodedInstruction& peer, const ZydisDecodedOperand* operands,
                       uint32_t length) {
        ++figures_.operandsChecked;
        std::string fault = testing::OperandsDisagree(result_);
        if (fault.empty()) {
            DisasmResult data;
            disasm::Disassemble(at, left, address, &data, disasm::DataOnly, 0);
            if (!testing::SameOperands(data, result_)) fault = "DataOnly mode records other operands";
        }
        if (fault.empty()) return;
        ++figures_.operandFaults;
        AddExample(figures_.faultGroups["OPERANDS | " + fault.substr(0, fault.find('"'))], file,
                   address, at, peer, operands, length, " (" + fault + ")");
    }

    // The visible memory operands of an agreeing command, in order: segment, base, index and
    // scale as the peer has them.
    void CompareMemoryOperands(const std::string& file, uint32_t address, const uint8_t* at,
                               const ZydisDecodedInstruction& peer,
                               const ZydisDecodedOperand* operands, uint32_t length,
                               const std::string& mnemonic) {
        if (HasImplicitMemoryOperands(mnemonic)) return;
        std::vector<const disasm::Operand*> ours;
        for (uint32_t i = 0; i < result_.operandCount; ++i)
            if (result_.operands[i].type == disasm::OperandMemory) ours.push_back(&result_.operands[i]);
        size_t next = 0;
        for (int i = 0; i < peer.operand_count_visible; ++i) {
            const ZydisDecodedOperand& operand = operands[i];
            if (operand.type != ZYDIS_OPERAND_TYPE_MEMORY || operand.mem.type == ZYDIS_MEMOP_TYPE_AGEN)
                continue;
            std::string fault;
            if (next >= ours.size()) {
                fault = "a memory operand the records lack";
            } else {
                const disasm::Operand& op = *ours[next++];
                ++figures_.memoryCompared;
                const std::string theirs = PeerRegister(operand.mem.segment) + ":" +
                                           PeerRegister(operand.mem.base) + "+" +
                                           PeerRegister(operand.mem.index) + "*" +
                                           std::to_string(operand.mem.index ? operand.mem.scale : 0);
                const std::string mine = OurMemory(op);
                // 3E before an indirect CALL or JMP is the peer's NOTRACK and no segment; the
                // decoder takes it as the DS prefix it is without CET, and writes DS:.
                if (mine != theirs && (peer.attributes & ZYDIS_ATTRIB_HAS_NOTRACK) != 0 &&
                    mine.substr(mine.find(':')) == theirs.substr(theirs.find(':'))) {
                    ++figures_.expected;
                    AddExample(figures_.expectedByReason["3E before an indirect transfer: DS, "
                                                         "the peer's NOTRACK"],
                               file, address, at, peer, operands, length, "");
                    continue;
                }
                if (mine != theirs) fault = "memory " + mine + ", peer " + theirs;
            }
            if (fault.empty()) continue;
            ++figures_.operandFaults;
            AddExample(figures_.faultGroups["MEMORY OPERAND | " + mnemonic], file, address, at,
                       peer, operands, length, " (" + fault + ")");
            return;
        }
    }

    static std::string PeerRegister(ZydisRegister reg) {
        if (reg == ZYDIS_REGISTER_NONE) return "";
        std::string name = ZydisRegisterGetString(reg);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }

    static std::string OurMemory(const disasm::Operand& op) {
        namespace ot = testing::operand_text;
        const uint32_t indexSize = op.indexClass == disasm::RegisterVector ? op.indexSize : op.addressSize;
        return std::string(disasm::SegmentNames[op.segment & 7]) + ":" +
               (op.base == disasm::NoRegister ? "" : ot::RegisterName(disasm::RegisterGeneral, op.base, op.addressSize)) +
               "+" +
               (op.index == disasm::NoRegister ? "" : ot::RegisterName(op.indexClass, op.index, indexSize)) +
               "*" + std::to_string(op.index == disasm::NoRegister ? 0 : op.scale);
    }

    void AddExample(Group& group, const std::string& file, uint32_t address, const uint8_t* at,
                    const ZydisDecodedInstruction& peer, const ZydisDecodedOperand* operands,
                    uint32_t length, const std::string& extra) {
        // The count goes up on every call, even when no example is kept. With a limit of 3, counts
        // 0, 1 and 2 pass; from the fourth call on the costly formatting is skipped.
        if (group.count++ >= options_.examples) return;
        char peerText[128] = "?";
        ZydisFormatterFormatInstruction(&formatter_, &peer, operands, peer.operand_count_visible,
                                        peerText, sizeof peerText, address, nullptr);
        // The longer of the two lengths, so the bytes show everything that either decoder took.
        size_t shown = std::max<size_t>(peer.length, length);
        // Without a slash find_last_of returns npos, and npos + 1 is 0, so the whole name is kept.
        std::string name = file.substr(file.find_last_of('/') + 1);
        char line[1024];
        std::snprintf(line, sizeof line,
                      "%s %08X: %s | peer \"%s\" (%u) | ours \"%s\" (%u) \"%s\"%s", name.c_str(),
                      address, HexBytes(at, shown).c_str(), peerText, peer.length, result_.text,
                      length, result_.remark, extra.c_str());
        group.examples.push_back(line);
    }

    const Options& options_;
    Figures& figures_;
    ZydisDecoder decoder_;
    ZydisFormatter formatter_;
    // One result serves the whole sweep and belongs to the command decoded last. The comparing
    // methods read it instead of taking it as an argument, so they must run before the next
    // Disassemble call.
    DisasmResult result_;
};

// ----- the report ----------------------------------------------------------------------------

double Percent(uint64_t part, uint64_t whole) { return whole ? 100.0 * part / whole : 0.0; }

void PrintGroups(const char* title, const std::map<std::string, Group>& groups) {
    // An empty map prints no title, so a run without faults shows no heading for them.
    if (groups.empty()) return;
    std::printf("%s\n", title);
    for (const auto& [key, group] : groups) {
        std::printf("  %10llu  %s\n", static_cast<unsigned long long>(group.count), key.c_str());
        for (const auto& example : group.examples)
            std::printf("              %s\n", example.c_str());
    }
}

void PrintFigures(const Figures& f, double seconds) {
    auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    std::printf("files %llu, code sections %llu, code bytes %llu, %.1f s\n", u(f.files),
                u(f.sections), u(f.bytes), seconds);
    std::printf("peer commands            %12llu  (bytes the peer could not decode: %llu)\n",
                u(f.peerCommands), u(f.peerUndecodable));
    std::printf("compared                 %12llu  %8.4f%%\n", u(f.covered),
                Percent(f.covered, f.peerCommands));
    std::printf("same length              %12llu  %8.4f%% of compared\n", u(f.sameLength),
                Percent(f.sameLength, f.covered));
    std::printf("same mnemonic            %12llu  %8.4f%% of compared\n", u(f.sameMnemonic),
                Percent(f.sameMnemonic, f.covered));
    std::printf("same length and mnemonic %12llu  %8.4f%% of compared\n", u(f.agreeing),
                Percent(f.agreeing, f.covered));
    std::printf("relative jumps compared  %12llu  (jumpTarget against the peer's destination)\n",
                u(f.jumpsCompared));
    std::printf("expected differences     %12llu\n", u(f.expected));
    std::printf("unexpected differences   %12llu\n", u(f.faults));
    std::printf("mode-dependent lengths   %12llu\n", u(f.modeFaults));
    std::printf("errors on valid commands %12llu\n", u(f.errorsOnValid));
    std::printf("registers compared       %12llu  (of agreeing commands; differing: %llu)\n",
                u(f.registersCompared), u(f.registerFaults));
    std::printf("displacements compared   %12llu  (addressConstant, 32-bit addressing)\n",
                u(f.displacementsCompared));
    std::printf("operand records checked  %12llu  (against the text; differing: %llu)\n",
                u(f.operandsChecked), u(f.operandFaults));
    std::printf("memory operands compared %12llu  (segment, base, index, scale with the peer's)\n",
                u(f.memoryCompared));
    std::printf("by the peer's instruction set:   commands   same length   same mnemonic\n");
    for (const auto& [set, isa] : f.byIsaSet)
        std::printf("  %-24s %12llu   %10.4f%%   %12.4f%%\n", set.c_str(), u(isa.commands),
                    Percent(isa.sameLength, isa.commands), Percent(isa.sameMnemonic, isa.commands));
    std::printf("not covered, by reason:\n");
    for (const auto& [why, count] : f.uncoveredByReason)
        std::printf("  %10llu  %s\n", u(count), why.c_str());
    std::vector<std::pair<uint64_t, std::string>> names;
    for (const auto& [name, count] : f.uncoveredByName) names.emplace_back(count, name);
    std::sort(names.rbegin(), names.rend());
    std::printf("most frequent peer mnemonics not covered:");
    for (size_t i = 0; i < names.size() && i < 30; ++i)
        std::printf("%s %s %llu", i % 6 ? "," : "\n ", names[i].second.c_str(), u(names[i].first));
    std::printf("\n");
    PrintGroups("expected differences by reason:", f.expectedByReason);
    PrintGroups("UNEXPECTED DIFFERENCES (faults of the decoder or the table):", f.faultGroups);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Reads the value behind an option and moves i past it, so the loop does not take it for a
        // file name. Text that is not a number reads as 0, which --sample and --random refuse.
        auto number = [&](size_t& out) {
            if (i + 1 >= argc) return false;
            out = std::strtoull(argv[++i], nullptr, 10);
            return true;
        };
        if (arg == "--limit") {
            if (!number(options.limit)) return false;
        } else if (arg == "--sample") {
            if (!number(options.sample) || options.sample == 0) return false;
        } else if (arg == "--examples") {
            if (!number(options.examples)) return false;
        } else if (arg == "--random") {
            if (!number(options.randomBytes) || options.randomBytes == 0) return false;
        } else if (arg == "--raw") {
            if (i + 1 >= argc) return false;
            options.raw = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return false;
        } else {
            options.files.push_back(arg);
        }
    }
    return true;
}

std::vector<std::string> FilesToSweep(const Options& options) {
    std::vector<std::string> all = options.files.empty() ? WineDllPaths() : options.files;
    std::vector<std::string> files;
    // Sampling comes before the limit: with --sample 10 --limit 3 the files 0, 10 and 20 are
    // swept.
    for (size_t i = 0; i < all.size(); i += options.sample) {
        if (options.limit && files.size() >= options.limit) break;
        files.push_back(all[i]);
    }
    return files;
}

// Pseudo-random bytes as one section, the same on every run.
CodeSection RandomSection(size_t size) {
    CodeSection section{"random", 0x10001000, std::vector<uint8_t>(size)};
    // The C++ standard fixes the output of mt19937 for a given seed, so a fault found once comes
    // back at the same address on any platform.
    std::mt19937 generator(20240601);
    for (auto& byte : section.bytes) byte = static_cast<uint8_t>(generator());
    return section;
}

// The bytes of a file as one section.
CodeSection RawSection(const std::string& path) {
    CodeSection section{"raw", 0x10001000, {}};
    // A file that cannot be opened leaves the section empty, and main reports that as a failure.
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            section.bytes.insert(section.bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return section;
}

}  // namespace
}  // namespace stepwise::differential

int main(int argc, char** argv) {
    using namespace stepwise::differential;
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--limit N] [--sample K] [--examples N] [--random N | --raw FILE] "
                     "[file.dll ...]\n",
                     argv[0]);
        return 2;
    }
    Figures figures;
    Sweeper sweeper(options, figures);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> files;
    if (options.randomBytes || !options.raw.empty()) {
        CodeSection section = options.raw.empty() ? RandomSection(options.randomBytes)
                                                  : RawSection(options.raw);
        if (section.bytes.empty()) {
            std::fprintf(stderr, "FAIL: no bytes in %s\n", options.raw.c_str());
            return 1;
        }
        figures.sections = 1;
        figures.bytes = section.bytes.size();
        sweeper.SweepSection(options.raw.empty() ? "random" : options.raw, section);
    } else {
        files = FilesToSweep(options);
    }
    if (files.empty() && !options.randomBytes && options.raw.empty()) {
        std::fprintf(stderr,
                     "FAIL: no PE files to sweep: Wine's 32-bit DLLs are missing from %s "
                     "(install wine32:i386, see scripts/setup.sh)\n",
                     stepwise::pe::WineDllFolder);
        return 1;
    }
    for (const auto& file : files) {
        std::vector<CodeSection> sections = LoadCodeSections(file);
        if (sections.empty()) continue;
        ++figures.files;
        for (const auto& section : sections) {
            ++figures.sections;
            figures.bytes += section.bytes.size();
            sweeper.SweepSection(file, section);
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintFigures(figures, seconds);
    if (figures.covered == 0) {
        std::printf("FAIL: no covered command was compared\n");
        return 1;
    }
    if (figures.faults || figures.modeFaults || figures.errorsOnValid || figures.registerFaults ||
        figures.operandFaults) {
        std::printf("FAIL: %llu unexpected differences, %llu mode-dependent lengths, %llu errors "
                    "on valid commands, %llu register differences, %llu operand records "
                    "differing (see tests/differential/FINDINGS.md)\n",
                    static_cast<unsigned long long>(figures.faults),
                    static_cast<unsigned long long>(figures.modeFaults),
                    static_cast<unsigned long long>(figures.errorsOnValid),
                    static_cast<unsigned long long>(figures.registerFaults),
                    static_cast<unsigned long long>(figures.operandFaults));
        return 1;
    }
    std::printf("PASS\n");
    return 0;
}
