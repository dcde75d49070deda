// The walk up the stack, frame by frame: the call-frame information of the code where there is
// some, else the EBP chain, else a scan for a return address that the frame below can have come
// from; K prints it, GU takes its first step.
#include <cstdio>
#include <string>

#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

// A scan for a return address looks at most this far above the frame's ESP.
constexpr uint32_t MaxScannedStack = 0x10000;
constexpr uint32_t PageSize = 0x1000;
// How many arguments a callee's return may take off the stack, as far as a walk looks.
constexpr int MaxPoppedArguments = 64;

bool ReadDword(NamingState& session, uint32_t address, uint32_t& value) {
    return GuardedRead(session, address, &value, sizeof value);
}

symbols::ReadDword StackReader(NamingState& session) {
    return [&session](uint32_t address, uint32_t& value) {
        return ReadDword(session, address, value);
    };
}

// The place whose code a frame runs: a caller's EIP is a return address, and may lie one past
// the end of its function; the call before it is the place.
uint32_t CodePlace(const StackFrame& frame) {
    return frame.found == FrameFound::Context ? frame.registers.eip : frame.registers.eip - 1;
}

bool ByCallFrames(NamingState& session, const StackFrame& frame, StackFrame& caller) {
    const symbols::CallFrameTable* table = FrameTableAt(session, CodePlace(frame));
    if (table == nullptr) return false;
    caller = frame;
    caller.found = FrameFound::CallFrames;
    return table->Unwind(caller.registers, StackReader(session),
                         frame.found != FrameFound::Context, &caller.slot);
}

// Whether the frame runs code of a module whose symbols came from its PDB.
bool PdbCode(const NamingState& session, const StackFrame& frame) {
    const LoadedSymbols* module = SymbolsAt(session, CodePlace(frame));
    return module != nullptr && module->symbols.source == symbols::SymbolSource::Pdb;
}

// The caller by the system symbol library's walk, for code of a module whose symbols came from
// its PDB (whose unwind data the library holds): taken only when it moves up the stack to
// another place, its return address lies in the frame's stack and its call can have made the
// frame. Some libraries give the same frame back over and over.
bool ByLibraryWalk(NamingState& session, const StackFrame& frame, StackFrame& caller) {
    if (!PdbCode(session, frame)) return false;
    const symbols::FrameRegisters& r = frame.registers;
    WalkRegisters found;
    if (!session.platform.WalkOneFrame(session.processHandle, session.threadHandle,
                                       {r.eip, r.esp, r.ebp, r.ebx, r.esi, r.edi}, found) ||
        found.esp < r.esp + 4 || found.esp < r.esp || found.eip == r.eip || found.eip == 0 ||
        !InsideAModule(session, found.eip) || !CallReachesFrame(session, found.eip, frame)) {
        return false;
    }
    // The slot: the nearest one below the caller's ESP that holds its return address (a callee
    // that pops its arguments leaves ESP above it), within the frame's stack.
    uint32_t slot = found.esp - 4, value = 0;
    for (int below = 0; !(ReadDword(session, slot, value) && value == found.eip); ++below) {
        if (below == MaxPoppedArguments || slot - r.esp < 4) return false;
        slot -= 4;
    }
    caller = frame;
    caller.found = FrameFound::Library;
    caller.slot = slot;
    caller.registers = {found.eip, found.esp, found.ebp, found.ebx, found.esi, found.edi};
    return true;
}

// The first frame's caller by the code of the function being run and its EBP frame.
WalkEnd ByCode(NamingState& session, const StackFrame& frame, StackFrame& caller) {
    ReturnSlot found;
    if (!FindReturnSlot(session, found)) return {WalkEnd::NoCode};
    caller = frame;
    caller.found = FrameFound::Code;
    caller.slot = found.slot;
    caller.registers.esp = found.slot + 4;
    if (!ReadDword(session, found.slot, caller.registers.eip)) {
        return {WalkEnd::Unreadable, found.slot};
    }
    caller.registers.ebp = found.frame;
    // A saved EBP that cannot be read leaves the caller without a frame pointer.
    if (found.framed && !ReadDword(session, found.frame, caller.registers.ebp)) {
        caller.registers.ebp = 0;
    }
    return {};
}

// The caller by the EBP chain: [EBP] the caller's EBP, [EBP+4] the return address. Found is
// false where EBP holds no frame above ESP whose return address lies inside a module, and, with
// checkCall, where the call before it cannot have made the frame (code built without frame
// pointers leaves EBP to a frame further up).
WalkEnd ByFramePointer(NamingState& session, const StackFrame& frame, StackFrame& caller,
                       bool checkCall, bool& found) {
    found = false;
    const symbols::FrameRegisters& r = frame.registers;
    if (r.ebp < r.esp || r.ebp - r.esp >= MaxFrameDistance) return {};
    uint32_t savedEbp = 0, returnAddress = 0;
    if (!ReadDword(session, r.ebp, savedEbp)) return {WalkEnd::Unreadable, r.ebp};
    if (!ReadDword(session, r.ebp + 4, returnAddress)) return {WalkEnd::Unreadable, r.ebp + 4};
    if (returnAddress != 0 && !InsideAModule(session, returnAddress)) return {};
    if (checkCall && returnAddress != 0 && !CallReachesFrame(session, returnAddress, frame)) {
        return {};
    }
    found = true;
    caller = frame;
    caller.found = FrameFound::FramePointer;
    caller.slot = r.ebp + 4;
    caller.registers = {returnAddress, r.ebp + 8, savedEbp, r.ebx, r.esi, r.edi};
    return {};
}

// The start of the function a frame runs in, where the module tells it: the call-frame
// description that covers the place, or a function of the module's own symbols.
bool FunctionStart(NamingState& session, uint32_t place, uint32_t& start) {
    if (const symbols::CallFrameTable* table = FrameTableAt(session, place)) {
        if (table->FunctionStart(place, start)) return true;
    }
    const LoadedSymbols* module = SymbolsAt(session, place);
    if (module == nullptr) return false;
    const symbols::Symbol* symbol = module->symbols.Nearest(place - module->base);
    if (symbol == nullptr || symbol->kind != symbols::SymbolKind::Function) return false;
    start = module->base + symbol->rva;
    return true;
}

// The caller by a scan of the stack up from the frame's ESP, page by page, for the first value
// that is a return address whose call can have made the frame.
bool ByScan(NamingState& session, const StackFrame& frame, StackFrame& caller) {
    const uint32_t from = frame.registers.esp & ~3u;
    const uint32_t to = from + MaxScannedStack < from ? UINT32_MAX & ~3u : from + MaxScannedStack;
    for (uint32_t page = from; page < to;) {
        const uint32_t pageEnd = (page & ~(PageSize - 1)) + PageSize;
        const uint32_t end = pageEnd < to && pageEnd != 0 ? pageEnd : to;
        uint32_t values[PageSize / 4];
        const uint32_t count = (end - page) / 4;
        if (count == 0 || !GuardedRead(session, page, values, count * 4)) return false;
        for (uint32_t k = 0; k < count; ++k) {
            if (values[k] == 0 || !InsideAModule(session, values[k]) ||
                !CallReachesFrame(session, values[k], frame)) {
                continue;
            }
            caller = frame;
            caller.found = FrameFound::Scan;
            caller.slot = page + 4 * k;
            caller.registers.eip = values[k];
            caller.registers.esp = caller.slot + 4;
            return true;
        }
        page = end;
    }
    return false;
}

WalkEnd Checked(const StackFrame& frame, const StackFrame& caller) {
    if (caller.registers.eip == 0) return {WalkEnd::Quiet};
    if (caller.registers.esp <= frame.registers.esp) {
        return {WalkEnd::NoProgress, caller.slot, caller.registers.esp};
    }
    return {};
}

// How K names a frame's address: module!function+offset where the module's own symbols name
// it (a caller's return address by the call before it) and [file:line] where a line table
// has it; else as the listing names addresses. A scanned frame is marked.
std::string FrameName(NamingState& session, const StackFrame& frame) {
    const uint32_t address = frame.registers.eip;
    const uint32_t place = CodePlace(frame);
    NamedPlace named;
    std::string text;
    if (NameAt(session, place, named) && named.source != symbols::SymbolSource::Exports &&
        named.source != symbols::SymbolSource::None) {
        text = named.module + "!" + named.name;
        if (address != named.address) {
            char offset[16];
            std::snprintf(offset, sizeof offset, "+%X", address - named.address);
            text += offset;
        }
    } else {
        text = AddressName(session, address);
    }
    LinePlace line;
    if (LineAt(session, place, line)) {
        const std::size_t slash = line.file.find_last_of("/\\");
        const std::string file = slash == std::string::npos ? line.file : line.file.substr(slash + 1);
        text += " [" + file + ":" + std::to_string(line.line) + "]";
    }
    if (frame.found == FrameFound::Scan) text += " (scanned)";
    return text;
}

void PrintFrame(NamingState& session, const char* slot, const StackFrame& frame) {
    session.Print("%-8s %08X %s\r\n", slot, frame.registers.eip, FrameName(session, frame).c_str());
}

constexpr const char* StackLine = "------------------------------------------------------------\r\n";

}  // namespace

StackFrame ContextFrame(const NamingState& session) {
    const ThreadContext& c = session.context;
    StackFrame frame;
    frame.registers = {c.Eip, c.Esp, c.Ebp, c.Ebx, c.Esi, c.Edi, c.Eax, c.Ecx, c.Edx, true};
    return frame;
}

bool CallReachesFrame(NamingState& session, uint32_t returnAddress, const StackFrame& frame) {
    uint32_t target = 0;
    if (!CallBefore(session, returnAddress, target)) return false;
    if (target == 0) return true;  // through a register or memory: not known
    const uint32_t place = CodePlace(frame);
    const ModuleRecord* module = FindModule(session, place);
    const uint32_t moduleBase = module != nullptr ? module->base : 0;
    uint32_t start = 0;
    const bool startKnown = FunctionStart(session, place, start);
    TargetWalk walk;
    for (uint32_t at = target; at != 0 && walk.Visit(at); at = JumpedTo(session, at)) {
        if (startKnown ? at == start
                       : module != nullptr && at > moduleBase && at - moduleBase < module->size &&
                             at <= place) {
            return true;
        }
    }
    return false;
}

WalkEnd CallerFrame(NamingState& session, const StackFrame& frame, StackFrame& caller) {
    if (ByCallFrames(session, frame, caller)) {
        // A return address that no call comes before: the frame was not called, it is the
        // first of its thread (its slot holds what the thread was started with).
        uint32_t target = 0;
        if (caller.registers.eip != 0 && !CallBefore(session, caller.registers.eip, target)) {
            return {WalkEnd::Quiet};
        }
        return Checked(frame, caller);
    }
    if (ByLibraryWalk(session, frame, caller)) return Checked(frame, caller);
    if (frame.found == FrameFound::Context) {
        const WalkEnd end = ByCode(session, frame, caller);
        return end.kind != WalkEnd::None ? end : Checked(frame, caller);
    }
    if (frame.registers.ebp == 0) return {WalkEnd::Quiet};
    bool found = false;
    // The PDB's code is checked as the scan checks: its functions' starts are known.
    const WalkEnd end = ByFramePointer(session, frame, caller, PdbCode(session, frame), found);
    if (end.kind != WalkEnd::None) return end;
    if (found || ByScan(session, frame, caller)) return Checked(frame, caller);
    return {WalkEnd::NotAFrame, frame.slot, frame.registers.ebp};
}

bool FrameReturnAddress(NamingState& session, uint32_t& returnAddress) {
    const StackFrame frame = ContextFrame(session);
    StackFrame caller;
    if (ByCallFrames(session, frame, caller) && caller.registers.eip != 0) {
        returnAddress = caller.registers.eip;
        return true;
    }
    ReturnSlot found;
    return FindReturnSlot(session, found) && ReadDword(session, found.slot, returnAddress) &&
           returnAddress != 0;
}

void PrintCallStack(NamingState& session, uint32_t count) {
    session.Print("%s", StackLine);
    session.Print("Slot     Address  Name\r\n");
    StackFrame frame = ContextFrame(session);
    PrintFrame(session, "EIP", frame);
    for (uint32_t shown = 0; shown < count; ++shown) {
        StackFrame caller;
        const WalkEnd end = CallerFrame(session, frame, caller);
        if (end.kind == WalkEnd::NoCode) session.Print("ReadProcessMemory error!\r\n");
        if (end.kind == WalkEnd::Unreadable) {
            session.Print("The chain of frames breaks at %08X: it cannot be read.\r\n", end.at);
        }
        if (end.kind == WalkEnd::NotAFrame) {
            session.Print("The chain of frames breaks at %08X: EBP=%08X is not a frame above it.\r\n",
                          end.at, end.value);
        }
        if (end.kind == WalkEnd::NoProgress) {
            session.Print("The chain of frames breaks at %08X: ESP=%08X is not above the frame.\r\n",
                          end.at, end.value);
        }
        if (end.kind != WalkEnd::None) break;
        char slot[16];
        std::snprintf(slot, sizeof slot, "%08X", caller.slot);
        PrintFrame(session, slot, caller);
        frame = caller;
    }
    session.Print("%s", StackLine);
}

}  // namespace stepwise
