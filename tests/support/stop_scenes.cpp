#include "stop_scenes.h"

#include <functional>
#include <memory>
#include <vector>

#include "FakePlatform.h"
#include "driver/driver.h"
#include "session/session.h"

namespace stepwise::testing {

namespace {

constexpr uint32_t Pid = 0x10;
constexpr uint32_t Tid = 0x20;
constexpr uint32_t Entry = 0x401000;
constexpr uint32_t Target = 0x401010;  // the breakpoint; NOPs all around it
constexpr uint32_t Data = 0x403010;
constexpr int Rounds = 3;

// A debuggee of NOPs with a data page and a stack, stopped at its entry point with the setup
// typed there; each round queues the events of one stop and types what is typed at it.
class Scene {
public:
    Scene() {
        platform_.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        platform_.Poke(0x400000, std::vector<uint8_t>(0x2000, 0x90));
        platform_.AddRegion(0x403000, 0x1000, PAGE_READWRITE);
        platform_.AddRegion(0x500000, 0x1000, PAGE_READWRITE);
        platform_.openAnswers.push_back(std::string("C:\\scene.exe"));
        session_.options.noExport = true;
        session_.options.noPause = true;
        Thread().Esp = 0x500800;
        platform_.QueueCreateProcess(Pid, Tid, Entry);
        Exception(EXCEPTION_BREAKPOINT, Entry, [this] { Thread().Eip = Entry + 1; });
    }

    ThreadContext& Thread() { return platform_.Thread(Tid); }
    void Type(const std::string& line) { platform_.TypeLine(line); }

    // The next exception, with the thread's registers as the processor leaves them.
    DebugEvent& Exception(uint32_t code, uint32_t address, std::function<void()> registers) {
        platform_.BeforeNextEvent(std::move(registers));
        return platform_.QueueException(Pid, Tid, code, address);
    }
    // A single step has ended at the address: the processor has cleared the trap flag.
    void StepEnded(uint32_t address, uint32_t dr6 = 0) {
        Exception(EXCEPTION_SINGLE_STEP, address, [this, address, dr6] {
            Thread().Eip = address;
            Thread().EFlags &= ~TrapFlag;
            Thread().Dr6 = dr6;
        });
    }
    // The next event as the processor makes it on the NOPs from where the thread stands: the
    // step of its trap flag, or the first INT3 of the debugger's ahead of it.
    void RunOnNops() {
        auto event = std::make_shared<DebugEvent*>();
        platform_.BeforeNextEvent([this, event] { RunToNextStop(**event); });
        *event = &platform_.QueueException(Pid, Tid, EXCEPTION_SINGLE_STEP, 0);
    }
    // A JNZ to the next instruction every so many bytes of the code from the entry point on:
    // blocks that end there, as the record's blocks end at branches.
    void BranchEvery(uint32_t bytes) {
        for (uint32_t at = Entry + bytes - 2; at + 2 <= CodeEnd; at += bytes) {
            platform_.Poke(at, {JnzOpcode, 0x00});
        }
    }
    void RecordInto(const std::string& name) {
        session_.options.recordFile = platform_.TempPath(name);
    }
    // The calls from here on count for the round that begins with the next event.
    void BeginRound() {
        platform_.BeforeNextEvent([this] { marks_.push_back(platform_.calls.size() - 1); });
    }

    CallCounts Run() {
        BeginRound();
        platform_.QueueExitProcess(Pid, Tid);
        RunDebugger(session_);
        CallCounts counts;
        if (marks_.size() < 3) return counts;
        for (std::size_t i = marks_[1]; i < marks_[2]; ++i) {
            const std::string& call = platform_.calls[i];
            ++counts[call.substr(0, call.find(' '))];
        }
        return counts;
    }

private:
    void RunToNextStop(DebugEvent& event) {
        ThreadContext& thread = Thread();
        ExceptionRecord& record = event.Exception.ExceptionRecord;
        uint32_t at = thread.Eip;
        if ((thread.EFlags & TrapFlag) != 0 && platform_.Peek(at, 1)[0] != Int3Opcode) {
            thread.EFlags &= ~TrapFlag;
            thread.Eip = at + (platform_.Peek(at, 1)[0] == JnzOpcode ? 2 : 1);
            record.ExceptionAddress = thread.Eip;
            return;
        }
        while (at < CodeEnd && platform_.Peek(at, 1)[0] != Int3Opcode) ++at;
        if (at == CodeEnd) {
            event.dwDebugEventCode = EXIT_PROCESS_DEBUG_EVENT;
            return;
        }
        thread.Eip = at + 1;
        record.ExceptionCode = EXCEPTION_BREAKPOINT;
        record.ExceptionAddress = at;
    }

    static constexpr uint32_t CodeEnd = 0x402000;
    static constexpr uint8_t Int3Opcode = 0xCC;
    static constexpr uint8_t JnzOpcode = 0x75;
    FakePlatform platform_;
    Session session_{platform_};
    std::vector<std::size_t> marks_;
};

void PlayInt3Hits(Scene& scene) {
    scene.Type("bp 401010");
    scene.Type("g");
    for (int round = 0; round < Rounds; ++round) {
        scene.BeginRound();
        scene.Exception(EXCEPTION_BREAKPOINT, Target, [&scene] { scene.Thread().Eip = Target + 1; });
        scene.Type("g");
        scene.StepEnded(Target + 1);
    }
}

void PlayHardwareHits(Scene& scene) {
    scene.Type("bh 401010 execute");
    scene.Type("g");
    for (int round = 0; round < Rounds; ++round) {
        scene.BeginRound();
        scene.StepEnded(Target, 0x1);
        scene.Type("g");
        scene.StepEnded(Target + 1);
    }
}

void PlaySteps(Scene& scene) {
    scene.Type("t");
    for (int round = 0; round < Rounds; ++round) {
        scene.BeginRound();
        scene.StepEnded(Entry + 1 + static_cast<uint32_t>(round));
        scene.Type(round + 1 < Rounds ? "t" : "g");
    }
}

void PlayMemoryHits(Scene& scene) {
    scene.Type("bm 403010 write 4");
    scene.Type("g");
    for (int round = 0; round < Rounds; ++round) {
        scene.BeginRound();
        ExceptionRecord& fault =
            scene.Exception(EXCEPTION_ACCESS_VIOLATION, Target, [&scene] {
                     scene.Thread().Eip = Target;
                 }).Exception.ExceptionRecord;
        fault.NumberParameters = 2;
        fault.ExceptionInformation[0] = 1;
        fault.ExceptionInformation[1] = Data;
        scene.Type("g");
        scene.StepEnded(Target + 6);
    }
}

// The record runs by itself from the entry point on, a stop at each block; its first stops
// are left out.
void PlayRecordStops(Scene& scene) {
    scene.BranchEvery(0x80);
    scene.RecordInto("record.txt");
    constexpr int Skipped = 2;
    for (int round = 0; round < Skipped + Rounds; ++round) {
        if (round >= Skipped) scene.BeginRound();
        scene.RunOnNops();
    }
}

}  // namespace

CallCounts CallsOfOneStop(StopKind kind) {
    Scene scene;
    switch (kind) {
        case StopKind::Int3Hit: PlayInt3Hits(scene); break;
        case StopKind::HardwareHit: PlayHardwareHits(scene); break;
        case StopKind::Step: PlaySteps(scene); break;
        case StopKind::MemoryHit: PlayMemoryHits(scene); break;
        case StopKind::RecordStop: PlayRecordStops(scene); break;
    }
    return scene.Run();
}

std::string CallCountsText(const CallCounts& counts) {
    std::string text;
    for (const auto& [call, count] : counts) {
        if (!text.empty()) text += ", ";
        text += call + " " + std::to_string(count);
    }
    return text;
}

}  // namespace stepwise::testing
