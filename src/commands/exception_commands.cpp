// The exception filter commands: SXE, SXD and SXI set the filter of an exception code or short
// name, SX lists them.
#include "commands/handlers.h"
#include "commands/words.h"
#include "execution/execution.h"
#include "expressions/expressions.h"

namespace stepwise {

namespace {

// The console's Ctrl+C and Ctrl+Break reach the program only as the debugger lets them.
bool IsConsoleBreak(uint32_t code) { return code == DBG_CONTROL_C || code == DBG_CONTROL_BREAK; }

const char* FilterMessage(ExceptionFilter filter) {
    switch (filter) {
        case ExceptionFilter::FirstChance:
            return "the first chance stops, before the program's handlers";
        case ExceptionFilter::Ignored:
            return "it goes to the program, never stopped at";
        case ExceptionFilter::SecondChance:
            break;
    }
    return "the program's handlers first, the second chance stops";
}

// The code of the first parameter word: a short name or a hexadecimal code other than 0.
bool ReadExceptionCode(CommandState& session, std::string_view word, uint32_t& code) {
    if (word.empty()) {
        session.Print("Need an exception code or name!\r\n");
        return false;
    }
    if (ExceptionCodeOfName(word, code)) return true;
    code = IsPlainNumber(word) ? ParseHex(session, word, false) : 0;
    if (code == 0) {
        session.Print("Unknown exception %s!\r\n", QuotedWord(word).c_str());
        return false;
    }
    if (IsConsoleBreak(code)) {
        session.Print("Exception %08X is the console's break, which the debugger takes: it has "
                      "no filter!\r\n", code);
        return false;
    }
    return true;
}

ResumeRequest SetFilter(CommandState& session, const CommandRecord& record,
                        ExceptionFilter filter) {
    uint32_t code = 0;
    if (!ReadExceptionCode(session, ParameterWord(session, record, 1), code)) return Stay;
    SetExceptionFilter(session, code, filter);
    session.Print("Exception %08X", code);
    if (const char* name = ExceptionShortName(code)) session.Print(" (%s)", name);
    session.Print(": %s.\r\n", FilterMessage(filter));
    return Stay;
}

}  // namespace

ResumeRequest BreakOnException(CommandState& session, CommandRecord* record) {
    return SetFilter(session, *record, ExceptionFilter::FirstChance);
}

ResumeRequest DefaultOnException(CommandState& session, CommandRecord* record) {
    return SetFilter(session, *record, ExceptionFilter::SecondChance);
}

ResumeRequest IgnoreException(CommandState& session, CommandRecord* record) {
    return SetFilter(session, *record, ExceptionFilter::Ignored);
}

ResumeRequest ListExceptionFilters(CommandState& session, CommandRecord*) {
    PrintExceptionFilters(session);
    return Stay;
}

}  // namespace stepwise
