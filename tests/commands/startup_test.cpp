// The startup work of the command line at the first stop: -c and -x as a script runs them,
// and the record of --record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "driver/driver.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;
using Words = std::vector<std::string>;

constexpr uint32_t Pid = 0x10;
constexpr uint32_t Tid = 0x20;

// Runs whole debug sessions from RunFromCommandLine to process exit, with the debug events queued
// beforehand.
struct StartupTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    // Four NOPs at the entry point 401000: the entry stop, the hit of a breakpoint at 401002
    // (from a thread of its own, whose context stands one past the INT3), then the exit.
    static void Arrange(FakePlatform& p) {
        p.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        p.Poke(0x401000, {0x90, 0x90, 0x90, 0x90});
        p.QueueCreateProcess(Pid, Tid, 0x401000);
        p.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);
        p.Thread(Tid).Eip = 0x401001;
        // The second stop uses another thread because both contexts are filled in before the run
        // starts: on one thread, the later Eip would overwrite 401001 before the first stop was
        // handled.
        p.QueueException(Pid, Tid + 4, EXCEPTION_BREAKPOINT, 0x401002);
        p.Thread(Tid + 4).Eip = 0x401003;
        p.QueueExitProcess(Pid, Tid);
    }

    // Tells how often a part occurs; the search moves on by one character, so overlapping matches
    // would count too.
    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(StartupTest, CommandsRunWithoutAPromptUpToOneThatResumes) {
    Arrange(platform);
    // The clean-up empties the history: the exported script shows it.
    const std::string script = platform.TempPath("history");
    // The first BPL prints its list, the gap between the two semicolons is skipped silently,
    // "nonsense" gives the one error, and G resumes. That drops the BPL behind it and also the
    // second -c, so one list appears.
    EXPECT_EQ(RunFromCommandLine(session, {"--no-pause", "--export", script, "-c",
                                           " bpl ;; nonsense; g; bpl", "-c", "bpl", "a.exe"}),
              0);
    EXPECT_EQ(Count(platform.output, "ID    Breakpoint type    Address"), 1u);
    EXPECT_EQ(Count(platform.output, "Error input!\r\n"), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 0u) << "no prompt: the debuggee ran on";
    // The history holds just the two commands that ran; "nonsense" matched no command and is
    // absent.
    EXPECT_EQ(FakePlatform::ReadFileText(script + ".scp"), "bpl   \r\ng   \r\n");
}

TEST_F(StartupTest, ScriptsAndCommandsRunInTheirOrderAndLongWordsEndTheirItemOnly) {
    Arrange(platform);
    const std::string script = platform.TempPath("setup.scp");
    {
        // Binary mode keeps the CR LF pairs as written on any platform.
        FILE* file = std::fopen(script.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The third line's last word has 21 characters, one over the limit, which ends this script
        // before its BPL but not the startup items after it.
        std::fputs("; set up\r\nbp 401002\r\nbpc 123456789012345678901\r\nbpl\r\n", file);
        std::fclose(file);
    }
    // Answers the prompt at the breakpoint hit; the first stop needs no typed line because the -c
    // item ends in G.
    platform.TypeLine("g");
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "-x", script, "-x", "missing.scp", "-c",
                                           "bpl; g", "a.exe"}),
              0);
    const std::string& out = platform.output;
    const std::size_t set = out.find("***Set Ordinary breakpoint(INT3) success!***\r\n");
    const std::size_t refused = out.find("Error command! One of the param's length");
    const std::size_t missing = out.find("Could not open file.\r\n");
    const std::size_t listed = out.find("001   INT3 breakpoint    0x00401002");
    ASSERT_NE(set, std::string::npos) << out;
    // The positions prove the order: breakpoint set, long word refused, second script not found,
    // then the list from -c.
    EXPECT_LT(set, refused);
    EXPECT_LT(refused, missing);
    EXPECT_LT(missing, listed);
    EXPECT_EQ(Count(out, "ID    Breakpoint type    Address"), 1u) << "the script's BPL not run";
    EXPECT_EQ(Count(out, "COMMAND:"), 1u) << "the prompt at the hit only";
}

TEST_F(StartupTest, TheRecordStartsAfterTheCommandsOrAtTheNextStopWhenOneResumed) {
    struct Case {
        Words words;
        uint32_t firstRecorded;
    };
    const std::string record = platform.TempPath("record.txt");
    // Without G the record begins at the entry stop, 401000; with G it waits for the next stop,
    // the hit at 401002.
    const Case cases[] = {
        {{"--batch", "--record", record, "-c", "bp 401002", "a.exe"}, 0x401000},
        {{"--batch", "--record", record, "-c", "bp 401002; g", "a.exe"}, 0x401002},
    };
    for (const Case& c : cases) {
        // Each case needs its own platform and session, since a run uses up the queued events and
        // changes the session's state.
        FakePlatform fresh;
        Session run(fresh);
        Arrange(fresh);
        // Removes the previous case's file, so its lines cannot be mistaken for this run's.
        std::remove(record.c_str());
        EXPECT_EQ(RunFromCommandLine(run, c.words), 0);
        char line[32];
        std::snprintf(line, sizeof line, "000001 %08X    90", c.firstRecorded);
        // Searching backwards from position 0 can match there alone, which makes this a test of
        // how the file begins: number 000001, the address in eight hex digits and the byte 90 of a
        // NOP.
        EXPECT_EQ(FakePlatform::ReadFileText(record).rfind(line, 0), 0u)
            << FakePlatform::ReadFileText(record);
        EXPECT_EQ(run.stepRecordMode, 1u);
        EXPECT_EQ(run.showStepsOnConsole, 0u);
        // Recording started from the command line must run unattended: no prompt, no waiting
        // notice and no message box.
        EXPECT_EQ(Count(fresh.output, "COMMAND:"), 0u);
        EXPECT_EQ(Count(fresh.output, "please wait"), 0u);
        EXPECT_TRUE(fresh.boxTexts.empty());
    }
}

}  // namespace
}  // namespace stepwise
