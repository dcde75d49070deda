// An exception that the debuggee did not handle: it reaches the debugger a second time, and the
// stop is shown at the faulting instruction with a report of the exception before the program
// is let die.
#include "execution/execution.h"
#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

struct ExceptionName {
    uint32_t code;
    const char* name;
};

constexpr ExceptionName ExceptionNames[] = {
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
};

// The kinds of access of an access violation, by its first information word.
struct AccessKindName {
    uint32_t kind;
    const char* name;
};

constexpr AccessKindName AccessKindNames[] = {{0, "read"}, {1, "write"}, {8, "execute"}};

constexpr const char* StarLine = "***********************************************************\r\n";

const char* NameOfAccessKind(uint32_t kind) {
    for (const AccessKindName& entry : AccessKindNames) {
        if (entry.kind == kind) return entry.name;
    }
    return "access";
}

}  // namespace

const char* ExceptionCodeName(uint32_t code) {
    for (const ExceptionName& entry : ExceptionNames) {
        if (entry.code == code) return entry.name;
    }
    return nullptr;
}

void ReportUnhandledException(ExecutionState& session) {
    ReportException(session, "The program did not handle this exception:\r\n");
}

void ReportException(ExecutionState& session, const char* heading) {
    const ExceptionRecord& exception = session.exceptionInfo.ExceptionRecord;
    session.Print("%s", StarLine);
    session.Print("%s", heading);
    session.Print("Exception code: 0x%08X", exception.ExceptionCode);
    if (const char* name = ExceptionCodeName(exception.ExceptionCode)) {
        session.Print(" (%s)", name);
    }
    session.Print(" at 0x%08X.\r\n", exception.ExceptionAddress);
    const std::string function = SymbolicName(session, exception.ExceptionAddress, false);
    if (!function.empty()) session.Print("In %s.\r\n", function.c_str());
    if (exception.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && exception.NumberParameters >= 2) {
        session.Print("Access violation: %s at 0x%08X.\r\n",
                      NameOfAccessKind(exception.ExceptionInformation[0]),
                      exception.ExceptionInformation[1]);
    }
    PrintStopThread(session);
    session.Print("%s", StarLine);
}

EventDecision HandleUnhandledException(ExecutionState& session) {
    ReportUnhandledException(session);
    ReadContext(session);
    // Passed back a second time, after the stop, the exception ends the program (after Q at the
    // stop the loop passes nothing on: the program is being ended already).
    EventDecision decision = StopAt(session.exceptionInfo.ExceptionRecord.ExceptionAddress);
    decision.passedBack = true;
    return decision;
}

}  // namespace stepwise
