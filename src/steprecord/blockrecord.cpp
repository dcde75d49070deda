// The record by blocks: SR without the console echo lets the program run between the stops of
// the record instead of single-stepping it. At a stop the block there is decoded and becomes
// the pending block; the blocks it leads to get frontier stops, its indirect transfer (or named
// call) a transfer stop. The lines of the pending block are written once it is known to have
// run that far: at the next stop of the recorded thread (all of it, or up to the stop when the
// stop lies inside it), at an exception inside it (up to the faulting instruction), or at the
// end of the record. So the lines come in the order in which the instructions first ran, as the
// single steps write them.
#include <cstdio>
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

bool IsBlockMode(const StepRecordState& session) {
    return session.stepRecordMode == 1 && session.showStepsOnConsole == 0;
}

bool IsRecordThread(const StepRecordState& session) {
    return session.currentThreadId == session.stepRecordThreadId;
}

// Records and writes the first instructions of the pending block; with keepRest the others
// stay pending, else the block is done with.
void WritePending(StepRecordState& session, std::size_t count, bool keepRest) {
    BlockRecordState& blocks = session.blocks;
    if (!blocks.pendingValid) return;
    std::vector<BlockInstruction>& instructions = blocks.pending.instructions;
    const std::size_t size = instructions.size();
    if (count > size) count = size;
    for (std::size_t i = 0; i < count; ++i) {
        StepEntry& entry = FindOrAddStepEntry(session, instructions[i].address,
                                              instructions[i].code);
        if (entry.count != 1) continue;
        WatchCodePage(session, entry.address);
        if (i + 1 == size && blocks.pendingCallName[0] != '\0') {
            std::snprintf(entry.callName, sizeof entry.callName, "%s", blocks.pendingCallName);
        }
        WriteCodeRecordLine(session, entry);
    }
    if (keepRest && count < size) {
        instructions.erase(instructions.begin(), instructions.begin() + count);
        blocks.pending.start = instructions.front().address;
        return;
    }
    blocks.pendingValid = false;
}

// The index of the instruction at the address in the pending block, from the given one on;
// the block's size when it is not there.
std::size_t PendingIndex(const StepRecordState& session, uint32_t address, std::size_t from) {
    const std::vector<BlockInstruction>& instructions = session.blocks.pending.instructions;
    for (std::size_t i = from; i < instructions.size(); ++i) {
        if (instructions[i].address == address) return i;
    }
    return instructions.size();
}

// A stop at the address: the pending block has run up to it when it lies inside the block
// (past its first instruction), else all of it.
void WritePendingUpTo(StepRecordState& session, uint32_t address) {
    if (!session.blocks.pendingValid) return;
    WritePending(session, PendingIndex(session, address, 1), false);
}

// The thread stands at the address with the stop's byte taken out; after its next single step
// the INT3 goes back.
void RearmAfterStep(StepRecordState& session, uint32_t address, bool only) {
    PendingStep& step = session.Step();
    step.blockRearmAddress = address;
    step.blockRearmOnly = only;
    SetTrapFlag(session);
}

// A transfer stop at the address where the thread stands: kept for every later run, its byte
// out of the code for the step the thread is about to make.
void KeepTransferStop(StepRecordState& session, uint32_t address) {
    ArmBlockStop(session, address, TransferRole);
    BlockStop& stop = session.blocks.stops.at(address);
    if (!stop.lifted) {
        // The INT3 is in the code (the thread came by a single step or by a user's breakpoint).
        LiftStopByte(session, address, stop);
        stop.lifted = true;
    }
    RearmAfterStep(session, address, false);
}

void ArmSuccessors(StepRecordState& session, const CodeBlock& block, bool callTracedInto) {
    uint32_t successors[2] = {};
    const int count = BlockSuccessors(block, callTracedInto, successors);
    for (int i = 0; i < count; ++i) ArmFrontier(session, successors[i]);
}

// The name of the call that ends the block, with the memory and registers of now (looked up
// once per stop for the same call).
bool NameCall(StepRecordState& session, const CodeBlock& block, char (&name)[StepTextSize]) {
    BlockRecordState& blocks = session.blocks;
    const BlockInstruction& call = block.instructions.back();
    if (blocks.namedAtThisStop != call.address) {
        disasm::DisasmResult decoded{};
        disasm::Disassemble(call.code, StepCodeSize, 0, &decoded, disasm::NamedText,
                            call.address);
        blocks.nameAtThisStop[0] = '\0';
        blocks.namedAtThisStop = call.address;
        blocks.namedCallAtThisStop =
            ResolveCallTarget(session, decoded, blocks.nameAtThisStop) == 1;
    }
    if (blocks.namedCallAtThisStop) std::memcpy(name, blocks.nameAtThisStop, sizeof name);
    return blocks.namedCallAtThisStop;
}

// A transfer's target is known when it has been recorded or has a stop of the record.
bool IsKnownTarget(const StepRecordState& session, uint32_t target) {
    return target != 0 &&
           (IsRecordedAddress(session, target) || session.blocks.stops.count(target) != 0);
}

// A jump or call is done by the debugger, with its INT3 back at once: no single step. False
// when the return address cannot be pushed.
bool EmulateTransfer(StepRecordState& session, const CodeBlock& block, uint32_t target) {
    ThreadContext& context = session.context;
    if (block.end == BlockEnd::IndirectCall || block.end == BlockEnd::Call) {
        const uint32_t returnAddress = block.next;
        if (!WriteMemory(session, context.Esp - 4, &returnAddress, sizeof returnAddress)) {
            return false;
        }
        context.Esp -= 4;
        ArmFrontier(session, block.next);
    }
    context.Eip = target;
    ArmBlockStop(session, block.start, TransferRole);
    BlockStop& stop = session.blocks.stops.at(block.start);
    if (stop.lifted) {
        RearmStopByte(session, block.start, stop);
        stop.lifted = false;
    }
    session.blocks.contextChanged = true;
    return true;
}

// The thread stands at the transfer that ends the block (a block of one instruction): on it
// goes, or by a single step where the transfer is to be seen.
ResumeRequest ContinueAtTransfer(StepRecordState& session, const CodeBlock& block) {
    BlockRecordState& blocks = session.blocks;
    const uint32_t address = block.start;
    const bool call = block.end == BlockEnd::Call || block.end == BlockEnd::IndirectCall;
    if (call && NameCall(session, block, blocks.pendingCallName)) {
        // Run over to the return address; the call is stopped at again at every run, and made
        // by the debugger when its target is known.
        ArmBlockStop(session, block.next, CallReturnRole);
        blocks.namedCallReturn = block.next;
        blocks.namedCallSite = address;
        const uint32_t target =
            block.end == BlockEnd::Call ? block.target : TransferTarget(session, block);
        if (target != 0 && EmulateTransfer(session, block, target)) return RunOn;
        KeepTransferStop(session, address);
        blocks.contextChanged = true;
        return RunOn;
    }
    blocks.pendingCallName[0] = '\0';
    if (block.end == BlockEnd::Call) {
        // Traced into: both ends are blocks of their own, and no stop is needed here again.
        LiftBlockStop(session, address, TransferRole);
        ArmSuccessors(session, block, true);
        if (const auto stop = blocks.stops.find(address); stop != blocks.stops.end()) {
            RearmAfterStep(session, address, false);
            blocks.contextChanged = true;
        }
        return RunOn;
    }
    const uint32_t target = TransferTarget(session, block);
    if (block.end == BlockEnd::Return && IsKnownTarget(session, target)) return RunOn;
    if ((block.end == BlockEnd::IndirectJump || block.end == BlockEnd::IndirectCall) &&
        IsKnownTarget(session, target) && EmulateTransfer(session, block, target)) {
        // From now on without a stop while it goes to targets met here.
        CheckTransfer(session, block, target);
        return RunOn;
    }
    // Where it goes is seen by one single step.
    if (block.end == BlockEnd::IndirectCall) ArmFrontier(session, block.next);
    if (block.end != BlockEnd::Return) {
        KeepTransferStop(session, address);
    } else if (blocks.stops.count(address) != 0) {
        RearmAfterStep(session, address, false);
    }
    return {Resume::StepInto};
}

// The thread stands at the start of a block that goes on past this instruction: the stops for
// where its end leads.
void ArmBlockEnd(StepRecordState& session, const CodeBlock& block) {
    if (block.end == BlockEnd::Call) {
        BlockRecordState& blocks = session.blocks;
        const uint32_t call = block.instructions.back().address;
        if (NameCall(session, block, blocks.pendingCallName)) {
            // A call its stub makes runs without a stop, named here as it will run; its return
            // address is met as any block.
            if (IsStubbedNamedCall(session, call) ||
                StubNamedCall(session, call, blocks.pendingCallName)) {
                ArmFrontier(session, block.next);
                return;
            }
            blocks.pendingCallName[0] = '\0';
            ArmBlockStop(session, call, TransferRole);
        } else {
            ArmSuccessors(session, block, true);
        }
        return;
    }
    if (NeedsTransferStop(block.end)) {
        ArmBlockStop(session, block.instructions.back().address, TransferRole);
        return;
    }
    ArmSuccessors(session, block, false);
}

// The pending block goes on into the blocks that surely run right after it and are not
// recorded yet: the target of a direct jump, of a direct call that is traced into (its return
// address gets its frontier stop, as when the call ends the block), the rest of a block cut
// short. Their frontier stops would stop the thread only to learn what is known already; the
// lines come in the same order.
constexpr int MaxPendingPieces = 16;

uint32_t SurelyNext(StepRecordState& session, const CodeBlock& block) {
    switch (block.end) {
        case BlockEnd::Jump: return block.target;
        case BlockEnd::Cut: return block.next;
        case BlockEnd::Call: {
            char name[StepTextSize] = {};
            return NameCall(session, block, name) ? 0 : block.target;
        }
        default: return 0;
    }
}

void ExtendPending(StepRecordState& session) {
    BlockRecordState& blocks = session.blocks;
    CodeBlock& pending = blocks.pending;
    for (int piece = 1; piece < MaxPendingPieces; ++piece) {
        const uint32_t next = SurelyNext(session, pending);
        if (next == 0 || IsRecordedAddress(session, next) || InPendingBlock(session, next)) return;
        if (const auto stop = blocks.stops.find(next);
            stop != blocks.stops.end() && stop->second.roles != FrontierRole) {
            return;
        }
        CodeBlock following;
        if (!DecodeBlock(session, next, following)) return;
        for (const BlockInstruction& instruction : following.instructions) {
            if (InPendingBlock(session, instruction.address) ||
                InPendingBlock(session, instruction.address + instruction.length - 1)) {
                return;
            }
        }
        if (pending.end == BlockEnd::Call && !ArmFrontier(session, pending.next)) return;
        LiftFrontierInside(session, following);
        pending.instructions.insert(pending.instructions.end(), following.instructions.begin(),
                                    following.instructions.end());
        pending.end = following.end;
        pending.target = following.target;
        pending.next = following.next;
    }
}

// The places where the program may resume after its handler: the faulting instruction and
// the next one.
void ArmResumeStops(StepRecordState& session, uint32_t fault) {
    BlockRecordState& blocks = session.blocks;
    CodeBlock faulting;
    blocks.resumeStops[0] = fault;
    blocks.resumeStops[1] = 0;
    if (DecodeBlock(session, fault, faulting)) {
        blocks.resumeStops[1] = fault + faulting.instructions[0].length;
    }
    for (const uint32_t address : blocks.resumeStops) {
        if (address != 0) ArmBlockStop(session, address, ResumeRole);
    }
    blocks.resumingAfterException = true;
}

void LiftResumeStops(StepRecordState& session) {
    BlockRecordState& blocks = session.blocks;
    for (uint32_t& address : blocks.resumeStops) {
        if (address != 0) LiftBlockStop(session, address, ResumeRole);
        address = 0;
    }
    blocks.resumingAfterException = false;
}

}  // namespace

namespace {

ResumeRequest RecordBlockStopAt(StepRecordState& session, uint32_t address) {
    BlockRecordState& blocks = session.blocks;
    if (blocks.resumingAfterException) LiftResumeStops(session);
    WritePendingUpTo(session, address);
    if (blocks.namedCallReturn == address) {
        // A named call may have changed the protection of code pages. Its later runs are
        // made by a stub where they can be.
        blocks.namedCallReturn = 0;
        LookAtCodePagesAgain(session);
        CheckNamedCall(session, blocks.namedCallSite);
        blocks.namedCallSite = 0;
    }
    LiftBlockStop(session, address, CallReturnRole);

    CodeBlock block;
    if (!DecodeBlock(session, address, block)) return RunOn;
    LiftFrontierInside(session, block);
    blocks.pending = std::move(block);
    blocks.pendingValid = true;
    blocks.pendingCallName[0] = '\0';
    const CodeBlock& pending = blocks.pending;
    const bool atTransfer = pending.instructions.size() == 1 && pending.end != BlockEnd::Jump &&
                            pending.end != BlockEnd::Branch && pending.end != BlockEnd::Cut;
    if (atTransfer) return ContinueAtTransfer(session, pending);
    ExtendPending(session);
    ArmBlockEnd(session, pending);
    return RunOn;
}

}  // namespace

// The context is written once, after all the changes of the stop: by the single step when one
// is asked for, else here.
ResumeRequest RecordBlockStop(StepRecordState& session, uint32_t address) {
    session.blocks.namedAtThisStop = 0;
    const ResumeRequest next = RecordBlockStopAt(session, address);
    if (session.blocks.contextChanged && next.kind != Resume::StepInto) WriteContext(session);
    session.blocks.contextChanged = false;
    return next;
}

EventDecision HandleBlockStopHit(StepRecordState& session, uint32_t address) {
    BlockRecordState& blocks = session.blocks;
    BlockStop& stop = blocks.stops.at(address);
    ReadContext(session);
    session.context.Eip = address;
    if ((stop.roles & CheckMissRole) != 0) return HandleCheckMiss(session, address);

    // Other threads, and the recorded one inside a named call or an exception handler, pass
    // through unrecorded.
    const bool resumes = blocks.resumingAfterException && (stop.roles & ResumeRole) != 0;
    const bool inNamedCall = blocks.namedCallReturn != 0
                                 ? address != blocks.namedCallReturn
                                 : IsRecordThread(session) && StubbedNamedCallUnderWay(session);
    const bool inHandler = blocks.resumingAfterException && !resumes;
    const bool passes = !IsRecordThread(session) || inNamedCall || inHandler || resumes;
    // Frontier and return stops are gone once met; a transfer stop stays, its INT3 in the code
    // until the thread is to run the instruction under it.
    if (!passes) stop.roles &= static_cast<uint8_t>(~(FrontierRole | CallReturnRole));
    if (passes || stop.roles == 0) {
        if (!LiftStopByte(session, address, stop)) {
            session.Print("WriteProcessMemory error!\r\n");
            return ProgramsOwn;
        }
        stop.lifted = true;
    }
    if (!passes) {
        if (stop.roles == 0) {
            blocks.stops.erase(address);
            session.retiredInt3Addresses.insert(address);
        }
        blocks.contextChanged = true;
        const ResumeRequest next = RecordBlockStop(session, address);
        if (!EndRecordAfterFailedWrite(session)) return GoOn(next);
        WriteContext(session);
        return GoOn(RunOn);
    }
    if (resumes) {
        // The program resumes here after its handler: a single step would have run this
        // instruction unrecorded (the trap flag comes back with the context) and stopped at the
        // next one. It is recorded when it runs again.
        if (!IsRecordedAddress(session, address)) ArmBlockStop(session, address, FrontierRole);
        LiftResumeStops(session);
        if (blocks.stops.count(address) != 0) RearmAfterStep(session, address, false);
        WriteContext(session);
        return GoOn({Resume::StepInto});
    }
    RearmAfterStep(session, address, true);
    WriteContext(session);
    return GoOn();
}

bool RearmBlockStopAfterStep(StepRecordState& session) {
    PendingStep& step = session.Step();
    if (step.blockRearmAddress == 0) return false;
    const uint32_t address = step.blockRearmAddress;
    step.blockRearmAddress = 0;
    BlockStopMap& stops = session.blocks.stops;
    if (const auto stop = stops.find(address); stop != stops.end()) {
        if (stop->second.lifted) RearmStopByte(session, address, stop->second);
        stop->second.lifted = false;
    }
    return step.blockRearmOnly;
}

void ForgetBlockRecordStep(StepRecordState& session, PendingStep& step) {
    BlockStopMap& stops = session.blocks.stops;
    if (const auto stop = stops.find(step.blockRearmAddress); stop != stops.end()) {
        if (stop->second.lifted) RearmStopByte(session, stop->first, stop->second);
        stop->second.lifted = false;
    }
    step.blockRearmAddress = 0;
    CloseWatchedWrite(session, step);
}

uint32_t NoteRecordedThreadException(StepRecordState& session, uint32_t handled) {
    BlockRecordState& blocks = session.blocks;
    if (!IsBlockMode(session)) return handled;
    if (handled == 0 && LeaveStubAfterException(session)) return 1;
    // A write to a watched code page, by any thread.
    if (handled == 0 && LetWatchedWriteThrough(session)) return 1;
    if (!IsRecordThread(session) || blocks.namedCallReturn != 0 ||
        StubbedNamedCallUnderWay(session)) {
        return handled;
    }
    const ExceptionRecord& record = session.exceptionInfo.ExceptionRecord;
    const uint32_t fault = record.ExceptionAddress;
    if (handled == 1) {
        // A memory breakpoint's fault: the instruction runs on, and so does the block.
        if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && blocks.pendingValid) {
            WritePending(session, PendingIndex(session, fault, 0) + 1, true);
        }
        return handled;
    }
    if (blocks.resumingAfterException) return handled;
    if (blocks.pendingValid) WritePending(session, PendingIndex(session, fault, 0) + 1, false);
    ArmResumeStops(session, fault);
    return handled;
}

void FinishBlockRecord(StepRecordState& session) {
    BlockRecordState& blocks = session.blocks;
    WritePending(session, blocks.pending.instructions.size(), false);
    UncheckAll(session, false);
    while (!blocks.stops.empty()) {
        const uint32_t address = blocks.stops.begin()->first;
        LiftBlockStop(session, address, FrontierRole | TransferRole | CallReturnRole | ResumeRole);
    }
    for (ThreadRecord& thread : session.threads) {
        thread.step.blockRearmAddress = 0;
        thread.step.writePage = 0;
    }
    StopWatchingCodePages(session);
    blocks.namedCallReturn = 0;
    blocks.namedCallSite = 0;
    // A return stub still on a stack clears the mark of this record, not that of the next.
    blocks.namedCallMark = 0;
    blocks.resumingAfterException = false;
    blocks.resumeStops[0] = blocks.resumeStops[1] = 0;
}

}  // namespace stepwise
