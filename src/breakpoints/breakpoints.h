// Breakpoints: the registries and their lookups, INT3, hardware and memory breakpoints (set,
// listed and cleared), the access-violation handler and the hit reports.
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "target/target.h"

namespace stepwise {

constexpr uint8_t Int3Opcode = 0xCC;

enum BreakpointKind : int32_t { Int3Breakpoint = 1, HardwareBreakpoint = 2, MemoryBreakpoint = 3 };

// A piece of a log text: text printed as it is, then an expression's value (none when the
// expression is empty), in hexadecimal, or the ASCII ('s') or UTF-16 ('u') string there.
struct LogPiece {
    std::string text;
    std::string expression;
    char format = 'x';
};

// The clauses of a breakpoint: the condition typed after IF (it stops only where its value is
// not 0) and the text typed after LOG (a hit prints it and goes on), each empty when not given.
struct HitClauses {
    std::string condition;
    std::string log;
    std::vector<LogPiece> logPieces;
};

// Splits a log text into its pieces: "{expression}", "{expression:s}" and "{expression:u}",
// "{{" and "}}" for a brace; false with why (without line end) for a '{' without its '}', a '}'
// alone or an empty expression.
bool SplitLogText(std::string_view text, std::vector<LogPiece>& pieces, std::string& error);

struct BreakpointRecord {
    int32_t kind;
    int32_t id;
    uint32_t address;
    int32_t access;
    uint32_t length;
    int32_t once;
    uint8_t savedByte;
    // A one-shot breakpoint of one thread's run to an address (P over a call, the step record
    // over a named call): only that thread stops there; 0 for a breakpoint of every thread.
    uint32_t ownerThread = 0;
    // What the breakpoint does at a hit besides stopping: its condition and its log text.
    HitClauses clauses{};
};

struct GuardedPage {
    int32_t id;
    uint32_t page;
};

struct SavedProtection {
    uint32_t page;
    uint32_t protect;
};

// Ordered registries in insertion order; a position stays valid while others are added.
using BreakpointListType = std::list<BreakpointRecord>;

constexpr int HardwareSlotCount = 4;

// The debug registers that every thread of the debuggee carries: the hardware breakpoints.
struct DebugRegisters {
    uint32_t Dr0;
    uint32_t Dr1;
    uint32_t Dr2;
    uint32_t Dr3;
    uint32_t Dr7;
};

// The breakpoints' layer of the session: the registries, the debug registers every thread
// carries and the breakpoint that the handler of the current event found.
struct BreakpointState : TargetState {
    using TargetState::TargetState;

    BreakpointListType breakpointList;
    std::list<GuardedPage> guardedPageList;
    std::list<SavedProtection> savedProtectionList;
    int32_t nextBreakpointId = 0;
    int32_t hardwareBreakpointCount = 0;
    DebugRegisters hardware{};
    // The clauses of each hardware slot's breakpoint.
    HitClauses hardwareClauses[HardwareSlotCount];
    // The INT3 and memory breakpoints that are disabled, with their IDs, in ID order: nothing of
    // them is in the debuggee, and no event looks at them.
    BreakpointListType disabledBreakpoints;
    // A disabled hardware breakpoint keeps its slot (its address, access and length in the
    // registers) with the enable bit off.
    bool hardwareDisabled[HardwareSlotCount] = {};
    // The breakpoint that the handler of the current event found.
    BreakpointListType::iterator lastHitBreakpoint{};
    bool lastHitValid = false;
    // The addresses where an INT3 of the debugger's was taken out (a breakpoint cleared or met
    // once, a stop of the block record): another thread may have run into it before it went,
    // its event still on its way.
    std::set<uint32_t> retiredInt3Addresses;

    bool IsPageGuarded(uint32_t page) const override;

    // What the layers above tell the breakpoints. Whether the step record is under way: its
    // breakpoints are set without a message.
    virtual bool RecordingSteps() const { return false; }
    // The byte that a view shows under an INT3 at the address that is not a breakpoint of the
    // user's: the byte the step record saved there, else the byte given.
    virtual uint8_t ByteUnderRecordStop(uint32_t, uint8_t byte) const { return byte; }
    // Whether the step record has an INT3 of its own at the address (which stays when a
    // breakpoint there is cleared).
    virtual bool HasRecordStopAt(uint32_t) const { return false; }
    // A hit of one of the user's breakpoints has been reported: it ends a T or P with a count.
    virtual void EndRepeatAtHit() {}
    // The value of a breakpoint's condition or of an expression of its log text, with the
    // registers of the context copy and the debuggee's memory; false with why (without line end)
    // when it has none.
    // The name of an address that the hit reports and the lists write after it when the user
    // asked for the program's names (SYMBOLS ON); empty otherwise.
    virtual std::string ListingName(uint32_t) { return {}; }
    virtual bool EvaluateCondition(std::string_view text, uint32_t& value, std::string& error) {
        (void)text;
        value = 0;
        error = "no expressions here";
        return false;
    }
};


// --- Registries and lookups ---

// The first record of the breakpoint list with the key's address, kind and access; none when
// nothing matches. With remember set, a match and its position become the last hit breakpoint.
BreakpointRecord* FindBreakpoint(BreakpointState& session, const BreakpointRecord& key, bool remember);
// The INT3 breakpoint at an address, if any; remembered as the last hit when asked.
BreakpointRecord* FindInt3At(BreakpointState& session, uint32_t address, bool remember = false);
// The byte a view shows at an address: the saved byte where the debugger's own 0xCC lies.
uint8_t ShownCodeByte(BreakpointState& session, uint32_t address, uint8_t byte);
// The first record with the ID (IDs are unique across kinds), or the end of the list.
BreakpointListType::iterator FindById(BreakpointState& session, int32_t id);
// Removes a record from the breakpoint list; the last hit position and the threads' re-arming
// of it are dropped with it.
void RemoveBreakpoint(BreakpointState& session, BreakpointListType::iterator position);
// Removes the last hit breakpoint from the list through its kept position.
void RemoveLastHitBreakpoint(BreakpointState& session);
// Takes out the one-shot breakpoints of a thread's runs to an address (P, GU, the step record).
void RemoveRunBreakpointsOf(BreakpointState& session, uint32_t threadId);
// An INT3 event at an address where an INT3 of the debugger's was taken out (a breakpoint
// cleared or met once, a stop of the block record) that another thread ran into before it
// went: the thread goes back to the instruction and runs on (true). False when the byte there
// is an INT3 now, the program's own, or no INT3 of the debugger's was ever there.
bool TakeLateInt3Hit(BreakpointState& session, uint32_t address);
// A breakpoint whose byte is out for a thread's step, to be written back after it.
bool IsLiftedForStep(const BreakpointState& session, const BreakpointRecord& breakpoint);
// Takes the next ID for an INT3 or memory breakpoint.
int32_t DrawBreakpointId(BreakpointState& session);

// 1 if a memory breakpoint guards the page (an address with its low 12 bits cleared).
bool IsPageGuarded(const BreakpointState& session, uint32_t page);
SavedProtection* FindSavedProtection(BreakpointState& session, uint32_t page);
// 1 if another memory breakpoint guards the same page.
bool PageGuardedByOther(const BreakpointState& session, const GuardedPage& guarded);

// --- The byte under an INT3 breakpoint ---

// What to do with the byte of an INT3 breakpoint, decided from what the code holds there now, so
// that no write undoes a write of the program: the value to write, if any, and the breakpoint's
// saved byte from then on.
struct Int3ByteWrite {
    bool write;
    uint8_t value;
    uint8_t savedByte;
};
// Taking the breakpoint out: the saved byte goes back only over the debugger's 0xCC; a byte the
// program has written there since is kept and becomes the saved byte.
Int3ByteWrite DecideInt3Lift(uint8_t current, uint8_t savedByte);
// Arming it again: 0xCC goes over the byte the program has there now, which becomes the saved
// byte; over a 0xCC nothing is written.
Int3ByteWrite DecideInt3Rearm(uint8_t current, uint8_t savedByte);
// The two decisions carried out: the byte is read, the breakpoint's saved byte updated and the
// decided value written, each as the page stands and under a temporary read-write protection of
// the code page only where that fails. False when the read or the write fails (nothing is
// printed).
bool LiftInt3Byte(BreakpointState& session, BreakpointRecord& breakpoint);
bool RearmInt3Byte(BreakpointState& session, BreakpointRecord& breakpoint);
// The lift at a hit of the breakpoint: the byte is read with the code of the stop, which the
// stop's listing takes from there.
bool LiftHitInt3Byte(BreakpointState& session, BreakpointRecord& breakpoint);

// --- Hardware slots ---

// The first set slot with this address and access kind (1 access, 2 write, 3 execute), with the
// length its LEN field gives.
bool FindHardwareSlot(BreakpointState& session, uint32_t address, int32_t access, int& slot,
                      uint32_t& length);
// A slot is set when its enable bit is on in the registers every thread carries (a thread may
// have it switched off for one instruction).
bool IsHardwareSlotSet(const BreakpointState& session, int slot);
// The slot named by the low four bits of Dr6: the lowest one that fired (0 when none did).
int LowestHardwareSlot(uint32_t bits);
// The local-enable bit of a slot in Dr7.
constexpr uint32_t HardwareEnableBit(int slot) { return 1u << (2 * slot); }
// An execution breakpoint: the slot's R/W field is 00.
bool IsHardwareExecuteSlot(uint32_t dr7, int slot);
// The hardware breakpoints written into a thread met for the first time.
void WriteHardwareIntoNewThread(BreakpointState& session, ThreadRecord& thread);
// The registers every thread carries, with the slot switched off (-1: none), into a context.
void CopyDebugRegisters(const DebugRegisters& registers, int offSlot, ThreadContext& context);

// --- Memory breakpoint pages ---

void RecordRegionProtection(BreakpointState& session, uint32_t base, uint32_t size, uint32_t protect);
void RestoreSavedProtection(BreakpointState& session, uint32_t page);
void ReleaseGuardedPages(BreakpointState& session, int32_t id, bool restore);
uint32_t RemoveMemoryBreakpoint(BreakpointState& session, int32_t id, bool restore);
// Protects again every page opened for one instruction of the current thread, or of a thread.
void ReprotectPendingPages(BreakpointState& session);
void ReprotectPendingPages(BreakpointState& session, PendingStep& step);

// Whose an access violation on a guarded page is.
enum class GuardedFault {
    Debugger,   // the guard's: the saved protection allows the access
    Program,    // the program's own: the page's protection does not allow it (or the page is
                // open for the instruction already, and it faults still)
    FreedPage,  // the program freed or decommitted the page
};
// Whether a page protection (modifiers such as PAGE_GUARD aside) allows an access of the type
// the exception reports: 0 read, 1 write, 8 execute. Reads and execution are allowed by every
// protection but PAGE_NOACCESS (without data execution prevention any readable page runs
// code); writes by the read-write and write-copy ones.
bool ProtectionAllows(uint32_t protect, uint32_t accessType);
GuardedFault DecideGuardedFault(bool committed, bool pageOpen, uint32_t savedProtect,
                                uint32_t accessType);
// Takes a page the program has freed out of every memory breakpoint: its guard records, its
// pending re-protection and its saved protection go, and a breakpoint left without a page is
// cleared.
void DropFreedPage(BreakpointState& session, uint32_t page);
// Drops every guarded page that is no longer committed memory.
void DropFreedPages(BreakpointState& session);

// Takes every breakpoint out of the debuggee: the INT3 bytes written back, the guarded pages
// given their protections back, the debug registers and the trap flag of the current thread
// cleared; the registries are emptied. False when a byte or the context could not be written.
bool RemoveAllBreakpoints(BreakpointState& session);

// The access-violation event: a hit of a memory breakpoint stops (with its report), a fault on
// a guarded page that no breakpoint covers goes on, any other fault is the program's.
EventDecision HandleAccessViolation(BreakpointState& session);

// --- Hit reports ---

// Whether a hit of the breakpoint with the ID and clauses stops: without a condition, or where
// its value is not 0, or where it has no value (after the message that says why); then a log
// text is printed instead of the stop. The context copy must hold the registers of the hit.
bool HitStops(BreakpointState& session, int32_t id, const HitClauses& clauses);

void ReportBreakpointHit(BreakpointState& session, const BreakpointRecord& record);
// bits: the low four bits of Dr6, not 0.
void ReportHardwareHit(BreakpointState& session, uint32_t bits);

// An INT3 breakpoint at the address (one-shot when asked), with the message of BP; at an address
// that has one already, a permanent request makes a one-shot breakpoint permanent. The breakpoint
// at the address, or none when its byte could not be patched.
// The clauses given go with a breakpoint that is set or made permanent.
BreakpointRecord* SetInt3At(BreakpointState& session, uint32_t address, bool once,
                            const HitClauses& clauses = {});

// The INT3 breakpoints in a table; the one with the ID cleared (its byte given back), with the
// message that says so or why not.
void PrintInt3Breakpoints(BreakpointState& session);
void ClearInt3ById(BreakpointState& session, int32_t id);

// --- Hardware breakpoints ---

// The access kinds of a hardware breakpoint.
enum HardwareAccess : int32_t { AccessAny = 1, AccessWrite = 2, AccessExecute = 3 };
// The context is read and a slot is left; false after the message when none is.
bool ReadyForHardwareBreakpoint(BreakpointState& session);
// A hardware breakpoint at the address (length 0, 1, 2 or 4; 0 for execute), with its message:
// set, made longer in the slot that watches the address already, or why not.
void SetHardwareAt(BreakpointState& session, uint32_t address, int32_t access, uint32_t length,
                   const HitClauses& clauses = {});
void PrintHardwareBreakpoints(BreakpointState& session);
// Clears the breakpoint of slot id - 1 (id 1 to HardwareSlotCount), with its message.
void ClearHardwareSlot(BreakpointState& session, uint32_t id);

// --- Memory breakpoints ---

// A memory breakpoint on [start, start + length) for an access kind (1 access, 2 write), with
// its message; length is not 0.
void SetMemoryBreakpointAt(BreakpointState& session, uint32_t start, int32_t access,
                           uint32_t length, const HitClauses& clauses = {});
void PrintMemoryBreakpoints(BreakpointState& session);
void ClearMemoryById(BreakpointState& session, int32_t id);

// --- Disabled breakpoints ---

// Disables or enables the INT3 or memory breakpoint with the ID, with the message that says so;
// false, without a word, when no breakpoint has the ID. A disabled INT3 has its byte back, a
// disabled memory breakpoint its pages' protections; enabling sets them again (an INT3 over
// the byte the code has then).
bool SwitchBreakpointById(BreakpointState& session, int32_t id, bool enable);
// The same for the hardware breakpoint of slot id - 1 (id 1 to HardwareSlotCount): the enable
// bit of its slot goes off or on in every thread; the slot stays its own.
bool SwitchHardwareSlot(BreakpointState& session, uint32_t id, bool enable);
// Every breakpoint of the user's (every kind, the entry breakpoint aside), in the order of
// their lists; false when there is none.
bool SwitchEveryBreakpoint(BreakpointState& session, bool enable);
// A hardware slot holds a breakpoint: set, or disabled.
bool IsHardwareSlotHeld(const BreakpointState& session, int slot);
// The INT3 or memory breakpoints of the kind, enabled and disabled, in ID order.
std::vector<const BreakpointRecord*> ListedBreakpoints(const BreakpointState& session, int32_t kind);
// What a list line adds after its columns for a disabled breakpoint and for its clauses
// ("  disabled", "  IF condition", "  LOG \"text\""); empty for none.
std::string ListMarks(bool disabled, const HitClauses& clauses);
// The name of a breakpoint's address as a list line and a hit report write it after the address
// ("  MODULE!function", "  MODULE!function (FILE:LINE)") when the listings name the program's
// symbols; empty otherwise.
std::string NameMark(BreakpointState& session, uint32_t address);

}  // namespace stepwise
