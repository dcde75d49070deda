// The row search of the decoder. The plain search scans the instruction table from its first row;
// the indexed search looks only at the rows that can match the first byte of the code word (and,
// for first bytes shared by many rows, the second byte as well). Every list keeps the rows in
// table order, so both searches always find the same row.
#include <cstdint>

#include "disasm/decoder_state.h"

namespace stepwise::disasm {

namespace {

bool RowPasses(const InstructionRow& row, const RowQuery& q) {
    if (q.skipStringRows && IsStringRow(row)) return false;
    if (q.suffix >= 0 && static_cast<int>((row.code >> 16) & 0xFF) != q.suffix) return false;
    return RowMatches(row, q.codeWord);
}

bool CanMatchByte(const InstructionRow& row, int shift, uint32_t value) {
    return (((value << shift) ^ row.code) & row.mask & (0xFFu << shift)) == 0;
}

}  // namespace

RowIndex::RowIndex() : entryCount(0), complete(true) {
    int splits = 0;
    for (uint32_t first = 0; first < 256 && complete; ++first) {
        split[first] = -1;
        begin[first] = static_cast<uint16_t>(entryCount);
        const int candidates = AddRows(first, -1);
        end[first] = static_cast<uint16_t>(entryCount);
        if (candidates <= SplitThreshold || splits == MaxSplits) continue;
        entryCount = begin[first];
        end[first] = begin[first];
        split[first] = static_cast<int8_t>(splits);
        for (uint32_t second = 0; second < 256 && complete; ++second) {
            splitBegin[splits][second] = static_cast<uint16_t>(entryCount);
            AddRows(first, static_cast<int>(second));
            splitEnd[splits][second] = static_cast<uint16_t>(entryCount);
        }
        ++splits;
    }
}

int RowIndex::AddRows(uint32_t first, int second) {
    int added = 0;
    for (int i = 0; InstructionTable[i].mask != 0; ++i) {
        const InstructionRow& row = InstructionTable[i];
        if (!CanMatchByte(row, 0, first)) continue;
        if (second >= 0 && !CanMatchByte(row, 8, static_cast<uint32_t>(second))) continue;
        if (entryCount == MaxEntries) {
            complete = false;
            return added;
        }
        keys[entryCount] = {row.mask, row.code};
        entries[entryCount++] = static_cast<uint16_t>(i);
        ++added;
    }
    return added;
}

// Built at program start from the constant instruction table; nothing decodes before main.
const RowIndex InstructionRowIndex;

bool RowIndexIsComplete() { return InstructionRowIndex.complete; }

int FindRowPlain(const RowQuery& q) {
    for (int i = q.startRow; InstructionTable[i].mask != 0; ++i)
        if (RowPasses(InstructionTable[i], q)) return i;
    return -1;
}

int FindRowIndexed(const RowQuery& q) {
    const RowIndex& index = InstructionRowIndex;
    if (!index.complete) return FindRowPlain(q);
    if (q.startRow == 0 && !q.skipStringRows && q.suffix < 0) return FindFirstRow(q.codeWord);
    const uint16_t* p;
    const uint16_t* e;
    index.Candidates(q.codeWord, p, e);
    for (; p < e; ++p) {
        if (*p < q.startRow) continue;
        if (RowPasses(InstructionTable[*p], q)) return *p;
    }
    return -1;
}

}  // namespace stepwise::disasm
