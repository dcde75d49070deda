// The view commands: R (with its register assignments), D and U, the typed dumps, and whether
// the listings name the program's own symbols.
#include "commands/handlers.h"
#include "commands/words.h"
#include "views/views.h"

namespace stepwise {

namespace {

// The register sets of R by name.
struct RegisterSet {
    const char* word;
    void (*show)(ViewState& session);
};

constexpr RegisterSet RegisterSets[] = {
    {"FPU", ShowFpuView},
    {"SSE", ShowSseView},
    {"YMM", ShowYmmView},
};

const RegisterSet* FindRegisterSet(std::string_view word) {
    for (const RegisterSet& set : RegisterSets) {
        if (WordIs(word, set.word)) return &set;
    }
    return nullptr;
}

}  // namespace

bool IsRegisterSetWord(std::string_view word) { return FindRegisterSet(word) != nullptr; }

ResumeRequest ShowRegisters(CommandState& session, CommandRecord* record) {
    // R with assignments sets the registers first; a bad one is reported and nothing is shown.
    // Then the view of what was set: the general registers, the SSE ones, or both.
    if (record != nullptr && HasAssignments(session, *record)) {
        AssignedRegisters assigned;
        if (!ReadAndAssignRegisters(session, *record, assigned)) return Stay;
        if (assigned.general) ShowRegisterView(session);
        if (assigned.vectors) ShowSseView(session);
        return Stay;
    }
    if (record != nullptr) {
        if (const RegisterSet* set = FindRegisterSet(SlotText(record->slot[1]))) {
            set->show(session);
            return Stay;
        }
    }
    ShowRegisterView(session);
    return Stay;
}

ResumeRequest DumpMemory(CommandState& session, CommandRecord* record) {
    uint32_t address = 0;
    const bool given = ParseAddress(session, ParameterWord(session, *record, 1), address);
    DumpMemoryAt(session, given, address);
    return Stay;
}

ResumeRequest ListInstructions(CommandState& session, CommandRecord* record) {
    uint32_t address = 0;
    const bool given = ParseAddress(session, ParameterWord(session, *record, 1), address);
    ListInstructionsAt(session, given, address);
    return Stay;
}

// SYMBOLS [ON|OFF]: sets whether the listings name the program's own symbols, then says which.
ResumeRequest SetSymbolNames(CommandState& session, CommandRecord* record) {
    const std::string_view word = SlotText(record->slot[1]);
    if (WordIs(word, "ON")) {
        session.symbolsInListings = true;
    } else if (WordIs(word, "OFF")) {
        session.symbolsInListings = false;
    } else if (!word.empty()) {
        session.Print("Need ON or OFF!\r\n");
        return Stay;
    }
    session.Print("%s", session.symbolsInListings
                            ? "The program's own names are shown (SYMBOLS ON).\r\n"
                            : "Only exports are named (SYMBOLS OFF).\r\n");
    return Stay;
}

namespace {

// A typed dump reads at most this many bytes at a time.
constexpr uint32_t MostDumpBytes = 0x10000;
constexpr uint32_t StringDefaultCount = 0x100;

struct DumpWords {
    bool given = false;  // an address was typed; else the dump goes on from the last one
    uint32_t address = 0;
    uint32_t count = 0;
};

// ADDRESS [COUNT] of a typed dump: no address goes on from the last dump; the count is
// hexadecimal, of units of unitSize bytes, defaultCount without one. False after the message.
bool ReadDumpWords(CommandState& session, const CommandRecord& record, uint32_t unitSize,
                   uint32_t defaultCount, DumpWords& words) {
    const std::string_view address = ParameterWord(session, record, 1);
    words.given = !address.empty();
    if (words.given && !ReadAddress(session, address, words.address)) return false;
    const std::string_view count = ParameterWord(session, record, 2);
    words.count = defaultCount;
    if (!count.empty() && !ReadCount(session, count, words.count, "Need valid count!\r\n")) {
        return false;
    }
    if (words.count > MostDumpBytes / unitSize) {
        session.Print("Need a count of at most %X!\r\n", MostDumpBytes / unitSize);
        return false;
    }
    return true;
}

ResumeRequest DumpUnits(CommandState& session, const CommandRecord* record, uint32_t unitSize) {
    DumpWords words;
    if (ReadDumpWords(session, *record, unitSize, 0x80 / unitSize, words)) {
        DumpUnitsAt(session, words.given, words.address, unitSize, words.count);
    }
    return Stay;
}

ResumeRequest DumpString(CommandState& session, const CommandRecord* record, uint32_t charSize) {
    DumpWords words;
    if (ReadDumpWords(session, *record, charSize, StringDefaultCount, words)) {
        DumpStringAt(session, words.given, words.address, charSize, words.count);
    }
    return Stay;
}

}  // namespace

ResumeRequest DumpBytes(CommandState& session, CommandRecord* record) {
    return DumpUnits(session, record, 1);
}

ResumeRequest DumpWordUnits(CommandState& session, CommandRecord* record) {
    return DumpUnits(session, record, 2);
}

ResumeRequest DumpDoubleWords(CommandState& session, CommandRecord* record) {
    return DumpUnits(session, record, 4);
}

ResumeRequest DumpQuadWords(CommandState& session, CommandRecord* record) {
    return DumpUnits(session, record, 8);
}

ResumeRequest DumpAscii(CommandState& session, CommandRecord* record) {
    return DumpString(session, record, 1);
}

ResumeRequest DumpUtf16(CommandState& session, CommandRecord* record) {
    return DumpString(session, record, 2);
}

}  // namespace stepwise
