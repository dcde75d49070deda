// The assembler's lookups, inside the folder: the hash of an upper-cased word, and the rows of
// the instruction table that a mnemonic may name. Both tables are built once, at first use,
// in fixed storage; a lookup allocates nothing.
#pragma once

#include <cstdint>

#include "disasm/disasm.h"

namespace stepwise::assembler {

// FNV-1a over the characters of an upper-cased word, one character at a time, so that the
// scanner can hash a word while it reads it.
constexpr uint32_t WordHashStart = 2166136261u;
constexpr uint32_t HashStep(uint32_t hash, char c) {
    return (hash ^ static_cast<uint8_t>(c)) * 16777619u;
}
uint32_t WordHash(const char* upper);

// The operand and address size that a spelling of a mnemonic selects (0: left open).
struct MnemonicSizes {
    int operandSize;
    int addressSize;
};

// Whether the row answers to the upper-cased name (each synonym of the row, each alternative of
// a sized name with its size letter), and with which sizes.
bool MatchMnemonic(const disasm::InstructionRow& row, const char* name, MnemonicSizes* sizes);

// The rows of the instruction layout: the instruction table's, then the supplement's (the
// encodings the decoder takes that the instruction table lacks), numbered on.
constexpr int MaxSupplementRows = 256;
int SupplementRowCount();
const disasm::InstructionRow& LegacyRow(int row);

// The rows that may answer to a name of that WordHash, in table order: every row that MatchMnemonic accepts for
// it is among them (a few others may be too, so each is still matched).
struct RowCandidates {
    const uint16_t* rows;  // indexes into InstructionTable
    int count;
};
RowCandidates CandidateRows(uint32_t hash);

// The rows of the extension table's layout: SimdTable's, then XopTable's, numbered on; the same
// lookup for them, and whether such a row answers to the upper-cased name (its text, without
// regard to case).
const disasm::SimdRow& SimdRowAt(int row);
RowCandidates CandidateSimdRows(uint32_t hash);
bool MatchSimdMnemonic(const disasm::SimdRow& row, const char* name);

}  // namespace stepwise::assembler
