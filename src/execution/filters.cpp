// The exception filters: for each exception code of the program's, whether the debugger stops at
// its first chance, at its second chance only, or never; the short names of the common codes.
#include <algorithm>
#include <cctype>

#include "execution/execution.h"
#include "target/target.h"

namespace stepwise {

namespace {

// Keeps the stop rule of each exception code as a sparse list in session.exceptionFilters: a code
// without an entry has the second-chance default, which FilterOfException and SetExceptionFilter
// must agree on. Both event functions look the code up when the exception arrives, so a changed
// filter counts from the next event on. The short-name table is read in both directions, name to
// code and code to name, and its order is that of the printed list.
struct ExceptionShortNameEntry {
    const char* name;  // never a word of hexadecimal digits only, which would read as a code
    uint32_t code;
};

// Names must be lower case, since SameName lowers only the typed word. Lookups take the first
// match, so a repeated name or code would hide the later entry.
constexpr ExceptionShortNameEntry ExceptionShortNames[] = {
    {"av", EXCEPTION_ACCESS_VIOLATION},
    {"dz", EXCEPTION_INT_DIVIDE_BY_ZERO},
    {"ss", EXCEPTION_SINGLE_STEP},
    {"bp", EXCEPTION_BREAKPOINT},
    {"ii", 0xC000001D},
    {"so", EXCEPTION_STACK_OVERFLOW},
    {"gp", 0x80000001},
    {"dm", 0x80000002},
    {"ip", 0xC0000006},
    {"ch", 0xC0000008},
    {"nc", 0xC0000025},
    {"bnd", 0xC000008C},
    {"fdn", 0xC000008D},
    {"fdz", 0xC000008E},
    {"fin", 0xC000008F},
    {"finv", 0xC0000090},
    {"fov", 0xC0000091},
    {"fsc", 0xC0000092},
    {"fun", 0xC0000093},
    {"iov", 0xC0000095},
    {"pi", 0xC0000096},
    {"sbo", 0xC0000409},
};

constexpr const char* FilterLine =
    "------------------------------------------------------------\r\n";

const char* FilterText(ExceptionFilter filter) {
    switch (filter) {
        case ExceptionFilter::FirstChance:
            return "first chance";
        case ExceptionFilter::Ignored:
            return "ignored";
        case ExceptionFilter::SecondChance:
            break;
    }
    // SecondChance gets here by its break, as would a value outside the enumeration, so the text
    // is never null.
    return "second chance";
}

bool SameName(std::string_view word, const char* name) {
    const std::string_view expected = name;
    // The sizes are compared first because std::equal reads as many characters of the name as the
    // word has: "AV" matches "av", "avx" fails here.
    return word.size() == expected.size() &&
           std::equal(word.begin(), word.end(), expected.begin(), [](char a, char b) {
               // Without the cast a negative char would be undefined behaviour in tolower.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

void PrintFilterLine(ExecutionState& session, uint32_t code) {
    const char* name = ExceptionShortName(code);
    const char* longName = ExceptionCodeName(code);
    const char* filter = FilterText(FilterOfException(session, code));
    // Eight digits, a space, four for the name and a space put the filter at column 14, under its
    // heading; a missing name still fills its column.
    session.Print("%08X %-4s ", code, name != nullptr ? name : "");
    if (longName != nullptr) {
        session.Print("%-13s %s\r\n", filter, longName);
    } else {
        session.Print("%s\r\n", filter);
    }
}

}  // namespace

ExceptionFilter FilterOfException(const ExecutionState& session, uint32_t code) {
    for (const ExceptionFilterSetting& setting : session.exceptionFilters) {
        if (setting.code == code) return setting.filter;
    }
    return ExceptionFilter::SecondChance;
}

void SetExceptionFilter(ExecutionState& session, uint32_t code, ExceptionFilter filter) {
    auto& settings = session.exceptionFilters;
    const auto found = std::find_if(settings.begin(), settings.end(),
                                    [code](const ExceptionFilterSetting& s) { return s.code == code; });
    // The default is stored by erasing the entry: av set to ignored adds one, av set back to
    // second chance removes it. Erasing end() would be undefined, hence the test.
    if (filter == ExceptionFilter::SecondChance) {
        if (found != settings.end()) settings.erase(found);
    } else if (found != settings.end()) {
        found->filter = filter;
    } else {
        settings.push_back({code, filter});
    }
}

// On false, code is left as it was.
bool ExceptionCodeOfName(std::string_view name, uint32_t& code) {
    for (const ExceptionShortNameEntry& entry : ExceptionShortNames) {
        if (SameName(name, entry.name)) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

const char* ExceptionShortName(uint32_t code) {
    for (const ExceptionShortNameEntry& entry : ExceptionShortNames) {
        if (entry.code == code) return entry.name;
    }
    return nullptr;
}

void PrintExceptionFilters(ExecutionState& session) {
    session.Print("%s", FilterLine);
    session.Print("Code     Name Filter        Exception\r\n");
    for (const ExceptionShortNameEntry& entry : ExceptionShortNames) {
        PrintFilterLine(session, entry.code);
    }
    // Codes that have a filter but no short name follow the table, in ascending order; sorting
    // this copy leaves the settings as they are.
    std::vector<uint32_t> others;
    for (const ExceptionFilterSetting& setting : session.exceptionFilters) {
        if (ExceptionShortName(setting.code) == nullptr) others.push_back(setting.code);
    }
    std::sort(others.begin(), others.end());
    for (const uint32_t code : others) PrintFilterLine(session, code);
    session.Print("%s", FilterLine);
}

EventDecision FilterFirstChance(ExecutionState& session, const EventDecision& decision) {
    // Only an exception already judged the program's can become a stop here, and none does while
    // stepRecordMode is 1.
    if (decision.kind != EventKind::Program || session.stepRecordMode == 1) return decision;
    const ExceptionRecord& exception = session.exceptionInfo.ExceptionRecord;
    if (FilterOfException(session, exception.ExceptionCode) != ExceptionFilter::FirstChance) {
        return decision;
    }
    ReportException(session, "First chance of this exception (the program's handlers get it "
                             "when it runs on):\r\n");
    // The stop ends a T or P with a count, as a breakpoint of the user's does.
    session.repeatSteps = 0;
    // Commands at the stop work on the context copy, as StepOverHere does with Eip, so it is read
    // first.
    ReadContext(session);
    EventDecision stop = StopAt(exception.ExceptionAddress);
    stop.passedBack = true;
    return stop;
}

// A first-chance filter does not silence the second chance: only Ignored hands the exception back
// without a stop here.
EventDecision FilterSecondChance(ExecutionState& session) {
    const uint32_t code = session.exceptionInfo.ExceptionRecord.ExceptionCode;
    if (FilterOfException(session, code) == ExceptionFilter::Ignored) return ProgramsOwn;
    return HandleUnhandledException(session);
}

}  // namespace stepwise
