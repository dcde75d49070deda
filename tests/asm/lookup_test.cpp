// The assembler's lookups: the mnemonic indexes give, for every name a row answers to, the same
// rows in the same order as a walk over the whole tables (the instruction table with the
// supplement, and the extension table), and the sizes each spelling selects.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "asm/lookup.h"
#include "disasm/disasm.h"

namespace {

using namespace stepwise::assembler;
namespace da = stepwise::disasm;

constexpr int LegacyRowCount() { return da::InstructionRowCount; }

// The rows that answer to the name, by a walk over the instruction table and the supplement.
std::vector<int> ScannedRows(const std::string& name) {
    std::vector<int> rows;
    MnemonicSizes sizes{};
    for (int row = 0; row < LegacyRowCount() + SupplementRowCount(); ++row)
        if (MatchMnemonic(LegacyRow(row), name.c_str(), &sizes)) rows.push_back(row);
    return rows;
}

std::vector<int> IndexedRows(const std::string& name) {
    std::vector<int> rows;
    MnemonicSizes sizes{};
    const RowCandidates candidates = CandidateRows(WordHash(name.c_str()));
    for (int i = 0; i < candidates.count; ++i)
        if (MatchMnemonic(LegacyRow(candidates.rows[i]), name.c_str(), &sizes))
            rows.push_back(candidates.rows[i]);
    return rows;
}

std::vector<int> ScannedSimdRows(const std::string& name) {
    std::vector<int> rows;
    for (int row = 0; row < da::SimdRowCount + da::XopRowCount; ++row)
        if (MatchSimdMnemonic(SimdRowAt(row), name.c_str())) rows.push_back(row);
    return rows;
}

std::vector<int> IndexedSimdRows(const std::string& name) {
    std::vector<int> rows;
    const RowCandidates candidates = CandidateSimdRows(WordHash(name.c_str()));
    for (int i = 0; i < candidates.count; ++i)
        if (MatchSimdMnemonic(SimdRowAt(candidates.rows[i]), name.c_str()))
            rows.push_back(candidates.rows[i]);
    return rows;
}

// Names near the table's own: each word of a mnemonic text with its marks cut out and with
// size letters in every place a mark could stand, and with a letter too many.
std::set<std::string> NamesNearTheTable() {
    std::set<std::string> names = {"", "A", "REP", "REP NOP", "REPE MOVS", "PUSHAX", "LOOPWD"};
    const int rows = LegacyRowCount() + SupplementRowCount() + da::SimdRowCount + da::XopRowCount;
    for (int row = 0; row < rows; ++row) {
        const int simd = row - LegacyRowCount() - SupplementRowCount();
        std::string text = simd >= 0 ? SimdRowAt(simd).mnemonic : LegacyRow(row).mnemonic;
        if (!text.empty() && (text[0] == '&' || text[0] == '$')) text.erase(0, 1);
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        size_t start = 0;
        for (size_t end; start <= text.size(); start = end + 1) {
            end = text.find_first_of(",:", start);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(start, end - start);
            for (const char* letter : {"", "W", "D"}) {
                std::string spelled;
                for (char c : word) c == '*' ? spelled += letter : spelled += c;
                names.insert(spelled);
                names.insert(spelled + "D");
                names.insert(spelled + "W");
            }
        }
    }
    return names;
}

TEST(MnemonicIndex, SameRowsInTableOrderAsAWalkOverTheTable) {
    int answered = 0;
    for (const std::string& name : NamesNearTheTable()) {
        const std::vector<int> scanned = ScannedRows(name);
        EXPECT_EQ(IndexedRows(name), scanned) << name;
        const std::vector<int> scannedSimd = ScannedSimdRows(name);
        EXPECT_EQ(IndexedSimdRows(name), scannedSimd) << name;
        answered += !scanned.empty() || !scannedSimd.empty();
    }
    EXPECT_GT(answered, (da::InstructionRowCount + da::SimdRowCount) / 4);
}

TEST(MnemonicIndex, SizedNamesAnswerWithTheirSizes) {
    struct Case {
        const char* name;
        int operandSize;
        int addressSize;
    };
    const Case cases[] = {
        {"PUSHAD", 4, 4}, {"PUSHAW", 2, 4}, {"PUSHA", 2, 4}, {"CWDE", 4, 4},
        {"CBW", 2, 4},    {"JECXZ", 0, 4},  {"JCXZ", 0, 2},  {"LOOPDNE", 0, 4},
        {"JZ", 0, 4},
    };
    for (const Case& c : cases) {
        MnemonicSizes sizes{-1, -1};
        bool found = false;
        const RowCandidates candidates = CandidateRows(WordHash(c.name));
        for (int i = 0; i < candidates.count && !found; ++i)
            found = MatchMnemonic(da::InstructionTable[candidates.rows[i]], c.name, &sizes);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(sizes.operandSize, c.operandSize) << c.name;
        EXPECT_EQ(sizes.addressSize, c.addressSize) << c.name;
    }
}

}  // namespace
