// The driver started from a command line: the program with its arguments, the startup work of
// -c, -x and --record at the first stop, the end of the run without questions, batch mode, the
// usage and the faults of a command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "cmdline/cmdline.h"
#include "driver/driver.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;
using Words = std::vector<std::string>;

constexpr uint32_t Pid = 0x10;
constexpr uint32_t Tid = 0x20;

// The platform is declared before the session because members are built in that order and
// destroyed in reverse: the session is constructed on the platform, so the platform must exist
// first and go last.
struct CommandLineTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    CommandLineTest() { platform.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ); }

    // A run to the exit with the exit code given.
    void QueueRunToExit(uint32_t exitCode = 0) {
        // No exception is queued between the two events, so the run has no stop and needs no typed
        // line.
        platform.QueueCreateProcess(Pid, Tid, 0x401000);
        // The queueing call hands back the queued event itself, so the exit code can still be
        // filled in before the run takes the event.
        platform.QueueExitProcess(Pid, Tid).ExitProcess.dwExitCode = exitCode;
    }

    // In the image: four NOPs at the entry point 401000; the entry stop, the hit of a
    // breakpoint at 401002 (from a thread of its own, whose context stands one past the INT3),
    // then the exit.
    static void Arrange(FakePlatform& p) {
        p.Poke(0x401000, {0x90, 0x90, 0x90, 0x90});
        p.QueueCreateProcess(Pid, Tid, 0x401000);
        p.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);
        p.Thread(Tid).Eip = 0x401001;
        // Tid + 4 has no creation event in the queue, so the debugger meets this thread first at
        // the exception. The INT3 becomes a stop only if a breakpoint was set at 401002 during the
        // entry stop; otherwise it counts as the debuggee's own exception.
        p.QueueException(Pid, Tid + 4, EXCEPTION_BREAKPOINT, 0x401002);
        p.Thread(Tid + 4).Eip = 0x401003;
        p.QueueExitProcess(Pid, Tid);
    }

    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        // The search resumes one character after each match, so overlapping matches count: "aa" is
        // found twice in "aaa".
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    bool Called(const std::string& prefix) const {
        for (const std::string& call : platform.calls) {
            // The match is tried at position 0 only, which makes rfind a starts-with test.
            // Recorded calls carry their arguments behind the name, so the bare name is enough to
            // find them.
            if (call.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
};

TEST_F(CommandLineTest, TheProgramStartsWithItsQuotedArgumentsAndWithoutTheDialog) {
    QueueRunToExit();
    platform.boxAnswers.push_back(false);
    // A word with a blank and the empty word get quotes, while one stays bare. Without them the
    // empty argument would vanish and "two words" would arrive as two arguments.
    EXPECT_EQ(RunFromCommandLine(session, {"C:\\my dir\\a.exe", "one", "two words", ""}), 0);
    EXPECT_EQ(platform.calls.at(0),
              "CreateDebugProcess C:\\my dir\\a.exe [\"C:\\my dir\\a.exe\" one \"two words\" \"\"]");
    EXPECT_FALSE(Called("ShowOpenDialog"));
    EXPECT_EQ(platform.boxTexts,
              std::vector<std::string>{"Need export all user input command to script file?"});
    EXPECT_EQ(platform.calls.back(), "Pause");
}

TEST_F(CommandLineTest, WithoutWordsTheDialogChoosesAndNoCommandLineIsGiven) {
    platform.openAnswers.push_back(std::string("C:\\sample.exe"));
    QueueRunToExit();
    EXPECT_EQ(RunFromCommandLine(session, {}), 0);
    EXPECT_EQ(platform.calls.at(0), "ShowOpenDialog");
    // The text is compared whole, so the absence of a bracketed part shows that no command line
    // went along with the chosen path.
    EXPECT_EQ(platform.calls.at(1), "CreateDebugProcess C:\\sample.exe");
    EXPECT_EQ(platform.calls.back(), "Pause");
}

TEST_F(CommandLineTest, AProgramThatCannotStartEndsWithCodeOne) {
    platform.failCreateProcess = true;
    // Code 1 stands for a program that could not be started; a bad command line gives 2, and a
    // failed write under --exit-code gives 3.
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "missing.exe"}), 1);
    EXPECT_EQ(platform.output, "Create debug process failed!\r\n");
}

TEST_F(CommandLineTest, BatchAsksNothingAndDoesNotPause) {
    // The program ends with 7 and the debugger still returns 0: the program's code is passed on
    // only when --exit-code asks for it.
    QueueRunToExit(7);
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "a.exe"}), 0);
    EXPECT_TRUE(platform.boxTexts.empty());
    EXPECT_FALSE(Called("Pause"));
    EXPECT_FALSE(Called("ShowSaveDialog"));
}

TEST_F(CommandLineTest, TheEndOfTheRunAsTheOptionsSayIt) {
    struct Case {
        Words words;
        int exitCode;
        bool asked;
        bool paused;
    };
    const Case cases[] = {
        {{"--no-pause", "a.exe"}, 0, true, false},
        {{"--no-export", "a.exe"}, 0, false, true},
        {{"--exit-code", "a.exe"}, 0x2A, true, true},
        {{"--exit-code", "--batch", "a.exe"}, 0x2A, false, false},
    };
    for (const Case& c : cases) {
        // A run uses up its queued events and leaves output and session state behind, so each row
        // gets a platform and a session of its own.
        FakePlatform fresh;
        Session run(fresh);
        fresh.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        fresh.QueueCreateProcess(Pid, Tid, 0x401000);
        fresh.QueueExitProcess(Pid, Tid).ExitProcess.dwExitCode = 0x2A;
        EXPECT_EQ(RunFromCommandLine(run, c.words), c.exitCode) << c.words[0];
        EXPECT_EQ(fresh.boxTexts.size(), c.asked ? 1u : 0u) << c.words[0];
        // The test for an empty list must come first, because back() on an empty vector is
        // undefined.
        EXPECT_EQ(!fresh.calls.empty() && fresh.calls.back() == "Pause", c.paused) << c.words[0];
    }
}

TEST_F(CommandLineTest, ExportWritesTheHistoryWithoutTheQuestionOrTheDialog) {
    QueueRunToExit();
    const std::string script = platform.TempPath("run");
    // Zero-filling the record supplies the terminator that memcpy does not copy. The three blanks
    // expected after G fit four slots joined by single spaces, the last three of them empty.
    CommandRecord typed{};
    std::memcpy(typed.slot[0], "G", 1);
    session.commandHistory.push_back(typed);
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "--export", script, "a.exe"}), 0);
    EXPECT_EQ(FakePlatform::ReadFileText(script + ".scp"), "G   \r\n");
    EXPECT_TRUE(platform.boxTexts.empty());
    EXPECT_FALSE(Called("ShowSaveDialog"));
}

// A record or an export on a full device: the failed write is reported once, and --exit-code
// ends with 3 in place of the program's code.
TEST_F(CommandLineTest, AFailedWriteOfTheRecordOrTheExportIsReportedAndEndsWithCodeThree) {
    struct Case {
        Words words;
        int exitCode;
        const char* message;
    };
    // /dev/full can be opened but fails writes for lack of space. The link gives it a name that
    // already ends in .scp, which the export has to use as it stands: with a second .scp added, an
    // ordinary file would be created and the write would succeed.
    const std::string full = platform.TempPath("full.scp");
    std::filesystem::create_symlink("/dev/full", full);
    // The table keeps raw pointers into this string, so it must outlive the cases.
    const std::string recordFailed = "Could not write file: the step record ends here.\r\n";
    const Case cases[] = {
        {{"--batch", "--exit-code", "--record", "/dev/full", "a.exe"}, 3, recordFailed.c_str()},
        {{"--batch", "--record", "/dev/full", "a.exe"}, 0, recordFailed.c_str()},
        {{"--batch", "--exit-code", "--record-echo", "--record", "/dev/full", "a.exe"}, 3,
         recordFailed.c_str()},
        {{"--batch", "--exit-code", "--export", full, "-c", "bpl", "a.exe"}, 3,
         "Could not write file.\r\n"},
        {{"--batch", "--exit-code", "--export", platform.TempPath("fine"), "-c", "bpl", "a.exe"},
         0x2A, nullptr},
    };
    for (const Case& c : cases) {
        // The shortest row has four words, so index 3 is still in range; a shorter row would break
        // this line.
        SCOPED_TRACE(c.words[2] + " " + c.words[3]);
        FakePlatform fresh;
        Session run(fresh);
        fresh.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        fresh.Poke(0x401000, {0x90, 0x90});
        fresh.QueueCreateProcess(Pid, Tid, 0x401000);
        fresh.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);
        fresh.Thread(Tid).Eip = 0x401001;
        fresh.QueueExitProcess(Pid, Tid).ExitProcess.dwExitCode = 0x2A;
        EXPECT_EQ(RunFromCommandLine(run, c.words), c.exitCode);
        // Both messages share this beginning, so the count catches a failure reported twice or in
        // both wordings. The count below then tells which wording it was.
        EXPECT_EQ(Count(fresh.output, "Could not write file"), c.message != nullptr ? 1u : 0u);
        if (c.message != nullptr) {
            EXPECT_EQ(Count(fresh.output, c.message), 1u);
        }
    }
}

TEST_F(CommandLineTest, InBatchModeCommandsThatNeedAFileFailWithTheirMessages) {
    platform.Poke(0x401000, {0x90, 0x90});
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);
    platform.QueueExitProcess(Pid, Tid);
    platform.Thread(Tid).Eip = 0x401001;
    // ls fails to open a file and es to create one, while sr prints nothing, so its prompt stands
    // directly before that of g in the expected text. The g is needed to leave the stop.
    for (const char* line : {"ls", "es", "sr", "g"}) platform.TypeLine(line);
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "a.exe"}), 0);
    const std::string& out = platform.output;
    EXPECT_NE(out.find("COMMAND:Could not open file.\r\nCOMMAND:Could not create file.\r\n"
                       "COMMAND:COMMAND:"),
              std::string::npos)
        << out;
    EXPECT_TRUE(platform.boxTexts.empty());
    EXPECT_FALSE(Called("ShowOpenDialog"));
    EXPECT_FALSE(Called("ShowSaveDialog"));
    EXPECT_EQ(session.stepRecordMode, 0u);
}

TEST_F(CommandLineTest, HelpAndVersionPrintAndEnd) {
    EXPECT_EQ(RunFromCommandLine(session, {"--help"}), 0);
    EXPECT_EQ(platform.output, cmdline::UsageText());
    FakePlatform other;
    Session second(other);
    EXPECT_EQ(RunFromCommandLine(second, {"--version"}), 0);
    EXPECT_EQ(other.output, "stepwise 1.0\r\n");
    EXPECT_TRUE(platform.calls.empty());
    EXPECT_TRUE(other.calls.empty());
}

TEST_F(CommandLineTest, ABadCommandLineNamesItsFaultAndTheUsageOnStandardError) {
    EXPECT_EQ(RunFromCommandLine(session, {"--recod", "x", "a.exe"}), 2);
    EXPECT_EQ(platform.errorOutput, "stepwise: unknown option '--recod'\r\n" + cmdline::UsageText());
    EXPECT_EQ(platform.output, "");
    EXPECT_TRUE(platform.calls.empty()) << "nothing started, no dialog";
}

TEST_F(CommandLineTest, StartupCommandsRunWithoutAPromptUpToOneThatResumes) {
    Arrange(platform);
    // The clean-up empties the history: the exported script shows it.
    const std::string script = platform.TempPath("history");
    // The first -c is split at its semicolons: the empty item is skipped, bpl prints the list
    // heading, and nonsense prints an error without ending the work. g resumes, which drops the
    // rest of this -c and the whole second one, so the heading appears once and not three times.
    // No breakpoint was set, so the INT3 at 401002 causes no stop.
    EXPECT_EQ(RunFromCommandLine(session, {"--no-pause", "--export", script, "-c",
                                           " bpl ;; nonsense; g; bpl", "-c", "bpl", "a.exe"}),
              0);
    EXPECT_EQ(Count(platform.output, "ID    Breakpoint type    Address"), 1u);
    EXPECT_EQ(Count(platform.output, "Error input!\r\n"), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 0u) << "no prompt: the debuggee ran on";
    // The refused word nonsense is absent: only the two commands that ran are in the history.
    EXPECT_EQ(FakePlatform::ReadFileText(script + ".scp"), "bpl   \r\ng   \r\n");
}

TEST_F(CommandLineTest, StartupScriptsAndCommandsRunInTheirOrderAndLongWordsEndTheirItemOnly) {
    Arrange(platform);
    const std::string script = platform.TempPath("setup.scp");
    {
        FILE* file = std::fopen(script.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("; set up\r\nbp 401002\r\nbpc 123456789012345678901\r\nbpl\r\n", file);
        std::fclose(file);
    }
    platform.TypeLine("g");
    // The script's comment line is skipped, bp sets the breakpoint, and the 21-digit word is
    // refused, which ends this script before its bpl. The missing script only prints its message,
    // and the -c behind it still lists and resumes. The typed g answers the one prompt, at the hit
    // of 401002.
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "-x", script, "-x", "missing.scp", "-c",
                                           "bpl; g", "a.exe"}),
              0);
    const std::string& out = platform.output;
    const std::size_t set = out.find("***Set Ordinary breakpoint(INT3) success!***\r\n");
    const std::size_t refused = out.find("Error command! One of the param's length");
    const std::size_t missing = out.find("Could not open file.\r\n");
    const std::size_t listed = out.find("001   INT3 breakpoint    0x00401002");
    ASSERT_NE(set, std::string::npos) << out;
    EXPECT_LT(set, refused);
    EXPECT_LT(refused, missing);
    EXPECT_LT(missing, listed);
    EXPECT_EQ(Count(out, "ID    Breakpoint type    Address"), 1u) << "the script's BPL not run";
    EXPECT_EQ(Count(out, "COMMAND:"), 1u) << "the prompt at the hit only";
}

// The open dialog may move the current directory: the files of -x, --record and --export
// without a folder are taken in the one the debugger started in.
TEST_F(CommandLineTest, FileNamesWithoutAFolderAreInTheStartDirectory) {
    Arrange(platform);
    platform.startDirectory = platform.TempPath("");
    {
        FILE* file = std::fopen(platform.TempPath("setup.scp").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("bpl\r\n", file);
        std::fclose(file);
    }
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "-x", "setup.scp", "--record", "rec.txt",
                                           "--export", "run", "a.exe"}),
              0);
    EXPECT_EQ(Count(platform.output, "ID    Breakpoint type    Address"), 1u) << platform.output;
    EXPECT_TRUE(std::filesystem::exists(platform.TempPath("rec.txt")));
    EXPECT_EQ(FakePlatform::ReadFileText(platform.TempPath("run.scp")), "bpl   \r\n");
}

TEST_F(CommandLineTest, StartupTheRecordStartsAfterTheCommandsOrAtTheNextStopWhenOneResumed) {
    struct Case {
        Words words;
        uint32_t firstRecorded;
    };
    const std::string record = platform.TempPath("record.txt");
    // After bp alone the debuggee still stands at the entry, so the record begins at 401000. With
    // g behind it the next stop is the breakpoint's hit, and the record begins at 401002.
    const Case cases[] = {
        {{"--batch", "--record", record, "-c", "bp 401002", "a.exe"}, 0x401000},
        {{"--batch", "--record", record, "-c", "bp 401002; g", "a.exe"}, 0x401002},
    };
    for (const Case& c : cases) {
        FakePlatform fresh;
        Session run(fresh);
        fresh.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        Arrange(fresh);
        // Both rows write to the same path, so lines left by the first could otherwise be taken
        // for the second's.
        std::remove(record.c_str());
        EXPECT_EQ(RunFromCommandLine(run, c.words), 0);
        char line[32];
        // A record line starts with the step number, the address and the instruction's bytes:
        // 000001 00401000    90 for the NOP at the entry in the first row.
        std::snprintf(line, sizeof line, "000001 %08X    90", c.firstRecorded);
        EXPECT_EQ(FakePlatform::ReadFileText(record).rfind(line, 0), 0u)
            << FakePlatform::ReadFileText(record);
        EXPECT_EQ(run.stepRecordMode, 1u);
        EXPECT_EQ(run.showStepsOnConsole, 0u);
        // Starting the record lets the debuggee run on by itself, so neither row shows a prompt or
        // needs a typed line.
        EXPECT_EQ(Count(fresh.output, "COMMAND:"), 0u);
        EXPECT_EQ(Count(fresh.output, "please wait"), 0u);
        EXPECT_TRUE(fresh.boxTexts.empty());
    }
}

}  // namespace
}  // namespace stepwise
