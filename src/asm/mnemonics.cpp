// The mnemonic side of the instruction table: whether a row answers to a name, and an index from
// each spelling of a row's mnemonic to the rows that have it, so that a line is matched against
// a few rows instead of all of them.
#include <cstring>
#include <initializer_list>

#include "asm/lookup.h"

namespace stepwise::assembler {
namespace {

namespace da = stepwise::disasm;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// One alternative of a sized name against the name; a "*" takes "W", "D" or no letter.
bool MatchSizedAlternative(const char* pattern, const char* end, const char* name, int* letterSize) {
    *letterSize = 0;
    for (const char* p = pattern; p < end; ++p) {
        if (*p == '*') {
            if (*name == 'W') {
                *letterSize = 2;
                ++name;
            } else if (*name == 'D') {
                *letterSize = 4;
                ++name;
            } else {
                *letterSize = da::DecoderOptions.sizeLetterStyle == 0 ? 2 : 4;
            }
            continue;
        }
        if (Upper(*p) != *name) return false;
        ++name;
    }
    return *name == '\0';
}

// A name that depends on the operand size ("&") or the address size ("$").
bool MatchSizedName(const char* rowName, const char* name, MnemonicSizes* sizes) {
    const char* first = rowName + 1;
    const char* colon = std::strchr(first, ':');
    const char* firstEnd = colon ? colon : first + std::strlen(first);
    int size = 0;
    int letter = 0;
    if (MatchSizedAlternative(first, firstEnd, name, &letter)) {
        size = colon ? 2 : letter;
    } else if (colon && MatchSizedAlternative(colon + 1, colon + 1 + std::strlen(colon + 1), name,
                                              &letter)) {
        size = 4;
    } else {
        return false;
    }
    if (size == 0) size = da::DecoderOptions.sizeLetterStyle == 0 ? 2 : 4;
    if (rowName[0] == '&') {
        *sizes = {size, 4};
    } else {
        *sizes = {0, size};
    }
    return true;
}

// A list of synonyms separated by commas.
bool MatchSynonyms(const char* rowName, const char* name, MnemonicSizes* sizes) {
    size_t length = std::strlen(name);
    for (const char* p = rowName; *p != '\0';) {
        const char* end = std::strchr(p, ',');
        if (end == nullptr) end = p + std::strlen(p);
        if (static_cast<size_t>(end - p) == length) {
            size_t i = 0;
            while (i < length && Upper(p[i]) == name[i]) ++i;
            if (i == length) {
                *sizes = {0, 4};
                return true;
            }
        }
        p = *end == ',' ? end + 1 : end;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The index
// ---------------------------------------------------------------------------------------------

constexpr int SpellingSize = 40;  // longer than any lookup name, so a longer spelling never answers

// Calls found(hash) for each spelling of the row's mnemonic, upper-cased: each synonym, and for
// a sized name each alternative with every "*" as no letter, "W" or "D". A spelling may come
// twice; a spelling too long to be a lookup name is left out.
template <typename Found>
void ExpandPattern(const char* p, const char* end, char* spelled, int n, Found& found) {
    for (; p < end && *p != '*'; ++p) {
        if (n == SpellingSize) return;
        spelled[n++] = Upper(*p);
    }
    if (p == end) {
        uint32_t hash = WordHashStart;
        for (int i = 0; i < n; ++i) hash = HashStep(hash, spelled[i]);
        found(hash);
        return;
    }
    ExpandPattern(p + 1, end, spelled, n, found);
    for (char letter : {'W', 'D'}) {
        if (n == SpellingSize) return;
        spelled[n] = letter;
        ExpandPattern(p + 1, end, spelled, n + 1, found);
    }
}

template <typename Found>
void ForEachSpelling(const char* mnemonic, Found found) {
    char spelled[SpellingSize];
    if (mnemonic[0] == '&' || mnemonic[0] == '$') {
        const char* first = mnemonic + 1;
        const char* colon = std::strchr(first, ':');
        const char* end = first + std::strlen(first);
        ExpandPattern(first, colon ? colon : end, spelled, 0, found);
        if (colon) ExpandPattern(colon + 1, end, spelled, 0, found);
        return;
    }
    for (const char* p = mnemonic; *p != '\0';) {
        const char* comma = std::strchr(p, ',');
        const char* end = comma ? comma : p + std::strlen(p);
        if (end - p <= SpellingSize) {
            uint32_t hash = WordHashStart;
            for (const char* q = p; q < end; ++q) hash = HashStep(hash, Upper(*q));
            found(hash);
        }
        p = comma ? comma + 1 : end;
    }
}

constexpr int RoomFor(int n) {
    int room = 1;
    while (room < n) room *= 2;
    return room;
}

// The mnemonics of a table of rows: how many there are and the text of each.
struct InstructionRows {
    static constexpr int Capacity = da::InstructionRowCount + MaxSupplementRows;
    static constexpr int SpellingsPerRow = 4;  // synonyms and size letters
    static int Count() { return da::InstructionRowCount + SupplementRowCount(); }
    static const char* Mnemonic(int row) { return LegacyRow(row).mnemonic; }
};
struct SimdRows {
    static constexpr int Capacity = 4096;
    static constexpr int SpellingsPerRow = 1;
    static int Count() { return da::SimdRowCount + da::XopRowCount; }
    static const char* Mnemonic(int row) { return SimdRowAt(row).mnemonic; }
};

template <typename Rows>
struct MnemonicIndex {
    static constexpr int RefCapacity = Rows::Capacity * Rows::SpellingsPerRow + 64;
    static constexpr int SlotCount = RoomFor(RefCapacity * 2);
    static_assert(RefCapacity <= 0xFFFF, "row lists are indexed by 16 bits");
    struct Slot {
        uint32_t hash;
        uint16_t first;    // into refs
        uint16_t count;
        int32_t lastRow;   // while building: the last row counted, so a row is listed once
        bool used;
    };
    Slot slots[SlotCount];
    uint16_t refs[RefCapacity];
    uint16_t allRows[Rows::Capacity];
    int rowCount;
    bool complete;  // false when the rows did not fit: every lookup gives all rows

    // The slot of the hash, or the free slot where it belongs; null when the table is full.
    int Probe(uint32_t hash) const {
        for (uint32_t i = hash & (SlotCount - 1), probes = 0; probes < SlotCount;
             i = (i + 1) & (SlotCount - 1), ++probes) {
            if (!slots[i].used || slots[i].hash == hash) return static_cast<int>(i);
        }
        return -1;
    }
    const Slot* Find(uint32_t hash) const {
        int i = Probe(hash);
        return (i >= 0 && slots[i].used) ? &slots[i] : nullptr;
    }
    Slot* Insert(uint32_t hash) {
        int i = Probe(hash);
        if (i < 0) return nullptr;
        if (!slots[i].used) slots[i] = {hash, 0, 0, -1, true};
        return &slots[i];
    }

    void Build() {
        rowCount = Rows::Count() < Rows::Capacity ? Rows::Count() : Rows::Capacity;
        complete = Rows::Count() <= Rows::Capacity;
        for (int row = 0; row < rowCount; ++row) allRows[row] = static_cast<uint16_t>(row);
        // Count the rows of each spelling, place the lists, then fill them in table order.
        int total = 0;
        ForEachRowSpelling([&](int row, uint32_t hash) {
            Slot* slot = Insert(hash);
            if (slot == nullptr) {
                complete = false;
                return;
            }
            if (slot->lastRow == row) return;
            slot->lastRow = row;
            ++slot->count;
            ++total;
        });
        if (!complete || total > RefCapacity) {
            complete = false;
            return;
        }
        int next = 0;
        for (Slot& slot : slots) {
            if (!slot.used) continue;
            slot.first = static_cast<uint16_t>(next);
            next += slot.count;
            slot.count = 0;
            slot.lastRow = -1;
        }
        ForEachRowSpelling([&](int row, uint32_t hash) {
            Slot* slot = Insert(hash);
            if (slot->lastRow == row) return;
            slot->lastRow = row;
            refs[slot->first + slot->count++] = static_cast<uint16_t>(row);
        });
    }

    template <typename Found>
    void ForEachRowSpelling(Found found) const {
        for (int row = 0; row < rowCount; ++row) {
            const char* mnemonic = Rows::Mnemonic(row);
            if (mnemonic == nullptr || mnemonic[0] == '\0') continue;
            ForEachSpelling(mnemonic, [&](uint32_t hash) { found(row, hash); });
        }
    }

    RowCandidates Candidates(uint32_t hash) const {
        if (!complete) return {allRows, rowCount};
        const Slot* slot = Find(hash);
        if (slot == nullptr) return {nullptr, 0};
        return {refs + slot->first, slot->count};
    }
};

template <typename Rows>
const MnemonicIndex<Rows>& TheIndex() {
    static const MnemonicIndex<Rows>* const index = [] {
        static MnemonicIndex<Rows> built{};
        built.Build();
        return &built;
    }();
    return *index;
}

}  // namespace

int SupplementRowCount() {
    static const int count = [] {
        int n = 0;
        while (da::SupplementTable[n].mask != 0) ++n;
        return n;
    }();
    return count;
}

const da::SimdRow& SimdRowAt(int row) {
    return row < da::SimdRowCount ? da::SimdTable[row] : da::XopTable[row - da::SimdRowCount];
}

const da::InstructionRow& LegacyRow(int row) {
    return row < da::InstructionRowCount ? da::InstructionTable[row]
                                         : da::SupplementTable[row - da::InstructionRowCount];
}

uint32_t WordHash(const char* upper) {
    uint32_t hash = WordHashStart;
    for (const char* p = upper; *p != '\0'; ++p) hash = HashStep(hash, *p);
    return hash;
}

bool MatchMnemonic(const da::InstructionRow& row, const char* name, MnemonicSizes* sizes) {
    if (row.mnemonic == nullptr || row.mnemonic[0] == '\0') return false;
    if (row.mnemonic[0] == '&' || row.mnemonic[0] == '$') return MatchSizedName(row.mnemonic, name, sizes);
    return MatchSynonyms(row.mnemonic, name, sizes);
}

RowCandidates CandidateRows(uint32_t hash) { return TheIndex<InstructionRows>().Candidates(hash); }

RowCandidates CandidateSimdRows(uint32_t hash) { return TheIndex<SimdRows>().Candidates(hash); }

bool MatchSimdMnemonic(const da::SimdRow& row, const char* name) {
    MnemonicSizes sizes{};
    return row.mnemonic != nullptr && row.mnemonic[0] != '\0' &&
           MatchSynonyms(row.mnemonic, name, &sizes);
}

}  // namespace stepwise::assembler
