// Placeholders of the breakpoint operations still to be built.
#include "breakpoints/breakpoints.h"

namespace stepwise {

// False leaves both reference outputs unwritten, so a caller may read them only after true.
bool FindHardwareSlot(Session&, uint32_t, int32_t, int&, uint32_t&) { return false; }
bool IsHardwareSlotSet(const Session&, int) { return false; }
void RecordRegionProtection(Session&, uint32_t, uint32_t, uint32_t) {}
void RestoreSavedProtection(Session&, uint32_t) {}
void ReleaseGuardedPages(Session&, int32_t, bool) {}
// Leaves the record in session.breakpointList. RemoveAllBreakpoints collects the ids before
// calling this and clears the whole list afterwards, so it does not depend on the record being
// gone.
uint32_t RemoveMemoryBreakpoint(Session&, int32_t, bool) { return 0; }
void ReprotectPendingPages(Session&) {}
uint32_t HandleAccessViolation(Session&) { return 0; }
void ReportBreakpointHit(Session&, const BreakpointRecord&) {}
void ReportHardwareHit(Session&, uint32_t) {}
// A handler result of 0 makes RunCommandLoop prompt again; a nonzero one would end the loop.
uint32_t SetHardwareBreakpoint(Session&, CommandRecord*) { return 0; }
uint32_t ListHardwareBreakpoints(Session&, CommandRecord*) { return 0; }
uint32_t ClearHardwareBreakpoint(Session&, CommandRecord*) { return 0; }
uint32_t SetMemoryBreakpoint(Session&, CommandRecord*) { return 0; }
uint32_t ListMemoryBreakpoints(Session&, CommandRecord*) { return 0; }
uint32_t ClearMemoryBreakpoint(Session&, CommandRecord*) { return 0; }

}  // namespace stepwise
