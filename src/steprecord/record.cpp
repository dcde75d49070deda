// The step record: SR traces the debuggee instruction by instruction, writes each distinct
// instruction once to a code-record file, and runs over calls into exported functions.
#include <cstdio>
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "naming/naming.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr char CouldNotCreate[] = "Could not create file.\r\n";
constexpr char CouldNotWrite[] = "Could not write file: the step record ends here.\r\n";
// The text of an instruction starts in the same column for instructions of up to 13 bytes.
constexpr int CodeColumnWidth = 26;

void CopyCut(const char* from, char (&to)[StepTextSize]) {
    const std::size_t length = strnlen(from, StepTextSize - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

bool SameInstruction(const StepEntry& stored, const uint8_t (&code)[StepCodeSize]) {
    return std::memcmp(stored.code, code, stored.length) == 0;
}

// The part the file line and the console line share: the bytes, the alignment, the text and
// the name of a named call, CR LF included.
void AppendInstruction(std::string& line, const StepEntry& entry) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    const int length = entry.length < StepCodeSize ? entry.length : StepCodeSize;
    for (int i = 0; i < length; ++i) {
        line += Digits[entry.code[i] >> 4];
        line += Digits[entry.code[i] & 0xF];
    }
    if (CodeColumnWidth - 2 * length > 0) line.append(CodeColumnWidth - 2 * length, ' ');
    line += entry.text;
    if (entry.callName[0] != '\0') {
        line += '(';
        line += entry.callName;
        line += ')';
    }
    line += "\r\n";
}

// The debuggee runs over the call to the instruction after it, as P does (the one-shot
// breakpoint there is set without a message in this mode).
ResumeRequest RunToReturnAddress(StepRecordState& session, const StepEntry& entry) {
    return {Resume::StepOver, session.context.Eip + entry.length};
}

disasm::DisasmResult DecodedEntry(const StepEntry& entry) {
    disasm::DisasmResult decoded{};
    disasm::Disassemble(entry.code, StepCodeSize, 0, &decoded, disasm::NamedText, entry.address);
    return decoded;
}

}  // namespace

bool OpenRecordFile(StepRecordState& session, const char* name) {
    // The record by blocks writes what has run and takes its stops out.
    FinishBlockRecord(session);
    if (session.stepRecordFile != 0) {
        session.platform.CloseHandle(session.stepRecordFile);
        session.stepRecordFile = 0;
    }
    const Handle file = session.platform.OpenForAppending(name);
    if (file == 0) {
        session.Print("%s", CouldNotCreate);
        return false;
    }
    session.stepRecordFile = file;
    session.stepRecordMode = 1;
    // The record follows one thread; the others run freely.
    session.stepRecordThreadId = session.currentThreadId;
    if (session.threads.size() > 1) {
        session.Print("The step record follows thread 0x%08X.\r\n", session.stepRecordThreadId);
    }
    return true;
}

ResumeRequest RecordFirstStep(StepRecordState& session) {
    const uint32_t eip = session.context.Eip;
    uint8_t code[StepCodeSize] = {};
    if (!ReadMemory(session, eip, code, sizeof code)) {
        session.Print("ReadProcessMemory error!");
        return Stay;
    }
    // A breakpoint of the debugger's own at Eip is recorded as the instruction it replaced: the
    // INT3 is never the program's (its hit records the instruction once more).
    code[0] = ShownCodeByte(session, eip, code[0]);
    if (session.showStepsOnConsole == 0) ArmOlderReturnAddresses(session);
    return RecordStep(session, eip, code);
}

std::string CodeRecordLine(const StepEntry& entry) {
    char head[32];
    std::snprintf(head, sizeof head, "%06d %08X    ", entry.id, entry.address);
    std::string line(head);
    AppendInstruction(line, entry);
    return line;
}

std::string ConsoleStepLine(const StepEntry& entry) {
    char head[40];
    std::snprintf(head, sizeof head, "%06d %06d %08X    ", entry.id, entry.count, entry.address);
    std::string line(head);
    AppendInstruction(line, entry);
    return line;
}

StepEntry& FindOrAddStepEntry(StepRecordState& session, uint32_t address,
                              const uint8_t (&code)[StepCodeSize]) {
    auto [first, last] = session.stepIndex.equal_range(address);
    for (auto it = first; it != last; ++it) {
        if (SameInstruction(it->second, code)) {
            ++it->second.count;
            return it->second;
        }
    }
    disasm::DisasmResult decoded{};
    const uint32_t length =
        disasm::Disassemble(code, StepCodeSize, 0, &decoded, disasm::NamedText, address);
    StepEntry entry{};
    entry.id = ++session.stepCounter;
    entry.address = address;
    entry.count = 1;
    std::memcpy(entry.code, code, StepCodeSize);
    entry.length = static_cast<uint8_t>(length < StepCodeSize ? length : StepCodeSize);
    CopyCut(decoded.text, entry.text);
    // Inserted after the entries of the same address, so the search meets the oldest first.
    return session.stepIndex.emplace_hint(last, address, entry)->second;
}

// The context copy is current here: the handlers hand over right after reading or writing it,
// and SR is given at a stop whose context was read. Reading it again would cost a call into the
// debuggee at every step.
ResumeRequest ChooseContinuation(StepRecordState& session, StepEntry& entry) {
    if (entry.count > 1 && entry.callName[0] != '\0') return RunToReturnAddress(session, entry);
    if (entry.count == 1) {
        const disasm::DisasmResult decoded = DecodedEntry(entry);
        char name[StepTextSize] = {};
        if (IsCall(decoded, entry.code) && ResolveCallTarget(session, decoded, name) == 1) {
            CopyCut(name, entry.callName);
            return RunToReturnAddress(session, entry);
        }
    }
    // Not a call, a call whose target has no name, or a later run of such a call.
    return {Resume::StepInto};
}

namespace {

// Ends the record: the lines of the record by blocks written, the file closed, and the traced
// thread's pending step going on without stopping.
void CloseStepRecord(StepRecordState& session) {
    if (session.stepRecordMode != 1) return;
    // The record by blocks writes what has run and takes its stops out.
    FinishBlockRecord(session);
    if (session.stepRecordFile != 0) session.platform.CloseHandle(session.stepRecordFile);
    session.stepRecordFile = 0;
    session.stepRecordMode = 0;
    session.showStepsOnConsole = 0;
    // The record's step under way goes on silently; its run over a call ends here.
    if (ThreadRecord* thread = session.FindThread(session.stepRecordThreadId)) {
        thread->step.userStepPending = 0;
    }
    RemoveRunBreakpointsOf(session, session.stepRecordThreadId);
}

// The step's lines, and its continuation.
ResumeRequest RecordStepLines(StepRecordState& session, uint32_t address,
                              const uint8_t (&code)[StepCodeSize]) {
    // Without the console echo the record goes by blocks: every step is not needed.
    if (session.showStepsOnConsole == 0) return RecordBlockStop(session, address);
    StepEntry& entry = FindOrAddStepEntry(session, address, code);
    const ResumeRequest next = ChooseContinuation(session, entry);
    if (session.showStepsOnConsole == 1) {
        const std::string line = ConsoleStepLine(entry);
        session.Write(line.data(), line.size());
    }
    if (entry.count == 1) WriteCodeRecordLine(session, entry);
    return next;
}

}  // namespace

ResumeRequest RecordStep(StepRecordState& session, uint32_t address,
                         const uint8_t (&code)[StepCodeSize]) {
    const ResumeRequest next = RecordStepLines(session, address, code);
    return EndRecordAfterFailedWrite(session) ? RunOn : next;
}

bool EndRecordAfterFailedWrite(StepRecordState& session) {
    if (session.stepRecordMode != 1 || session.stepRecordFile != 0) return false;
    CloseStepRecord(session);
    return true;
}

namespace {

// With SYMBOLS ON, "MODULE!function:" on a line of its own before the first instruction of a
// function of the program's own.
std::string FunctionLabel(StepRecordState& session, uint32_t address) {
    NamedPlace place;
    if (!session.symbolsInListings || !OwnNameAt(session, address, place) ||
        place.address != address || place.source == symbols::SymbolSource::Exports) {
        return {};
    }
    return place.module + "!" + place.name + ":\r\n";
}

}  // namespace

// The first failed write is reported and closes the file: the record writes nothing more.
void WriteCodeRecordLine(StepRecordState& session, const StepEntry& entry) {
    if (session.stepRecordFile == 0) return;
    const std::string line = FunctionLabel(session, entry.address) + CodeRecordLine(entry);
    if (session.platform.AppendToFile(session.stepRecordFile, line.data(),
                                      static_cast<uint32_t>(line.size()))) {
        return;
    }
    session.Print("%s", CouldNotWrite);
    session.fileWriteFailed = true;
    session.platform.CloseHandle(session.stepRecordFile);
    session.stepRecordFile = 0;
}

void EndStepRecord(StepRecordState& session) {
    if (session.stepRecordMode != 1) return;
    CloseStepRecord(session);
    session.Print("The step record is closed: the file holds every step recorded so far.\r\n");
}

ResumeRequest StartStepRecordInto(StepRecordState& session, const char* name, bool showSteps) {
    if (!OpenRecordFile(session, name)) return Stay;
    if (showSteps) session.showStepsOnConsole = 1;
    return RecordFirstStep(session);
}

}  // namespace stepwise
