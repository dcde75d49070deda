// LS and ES against the fake platform: which lines of a script run, where loading ends, and what
// the exported history holds.
#include <fstream>
#include <string>
#include <vector>

#include "../breakpoints/fixture.h"
#include "exception_events.h"
#include "scripts/scripts.h"

namespace stepwise {
namespace {

// The success text of one BP. A case that sets two breakpoints expects it twice in a row.
constexpr char SetMessage[] = "***Set Ordinary breakpoint(INT3) success!***\r\n";

struct ScriptTest : BreakpointTest {
    // ID 0 is the entry breakpoint's, which is set without a message.
    ScriptTest() { session.nextBreakpointId = 1; }

    // Lays a script into the temporary folder and answers the open dialog with it.
    void OfferScript(const std::string& name, const std::string& content) {
        // Binary mode keeps CRLF, bare LF and zero bytes exactly as the case spells them. The
        // stream is a temporary, so the file is flushed and closed at the end of the statement,
        // before a test loads it.
        const std::string path = platform.TempPath(name);
        std::ofstream(path, std::ios::binary) << content;
        platform.openAnswers.push_back(path);
    }

    // Compares only slot 0 of each record, spelled as the script wrote it ("bp" stays "bp");
    // arguments are not checked through this.
    std::vector<std::string> HistoryWords() const {
        std::vector<std::string> words;
        for (const CommandRecord& record : session.commandHistory) {
            words.emplace_back(SlotText(record.slot[0]));
        }
        return words;
    }

    // The line that names where a script ended, for the script of OfferScript("case.scp").
    std::string EndsAt(int line) const {
        return "The script ends at line " + std::to_string(line) + " of " +
               platform.TempPath("case.scp") + ".\r\n";
    }

    // A command typed at the prompt, through the dispatcher as a user types it.
    uint32_t TypeAtPrompt(const std::string& line) {
        platform.TypeLine(line);
        return testing::CarriedOut(session, PromptAndExecute(session));
    }
};

struct ScriptCase {
    const char* what;
    std::string content;
    // LoadScript's return value: 1 when a command of the script resumed the debuggee, otherwise 0,
    // even if lines were reported as errors.
    uint32_t result;
    std::string output;
    std::vector<std::string> history;
};

TEST_F(ScriptTest, RunsTheLinesOfAScriptUntilOneResumes) {
    const std::string tooLong = "Error command! One of the param's length greater than 20!\r\n";
    const ScriptCase cases[] = {
        {"a comment is skipped", ";G\r\nBP 401000\r\n", 0, SetMessage, {"BP"}},
        {"a space before ';' makes it a word", " ;G\r\n", 0, "Error input!\r\n", {}},
        {"an unknown word is reported and loading goes on", "XYZ\r\nBP 401000\r\n", 0,
         std::string("Error input!\r\n") + SetMessage, {"BP"}},
        {"a word of 21 characters ends loading", "BP 401000\r\nAAAAAAAAAAAAAAAAAAAAA\r\nBP 401002\r\n",
         0, SetMessage + tooLong + EndsAt(2), {"BP"}},
        {"G resumes and the rest is dropped", "BP 401000\r\nG\r\nBPL\r\n", 1, SetMessage, {"BP", "G"}},
        {"an empty file does nothing", "", 0, "", {}},
        {"the last line needs no line end", "BP 401000", 0, SetMessage, {"BP"}},
        {"a bare LF ends a command too", "BP 401000\nBP 401002\n", 0,
         std::string(SetMessage) + SetMessage, {"BP", "BP"}},
        {"empty and blank lines are skipped", "\r\n   \r\n\nbp 401000\r\n", 0, SetMessage, {"bp"}},
        {"a zero byte ends the text", std::string("BP 401000\r\n\0BP 401002\r\n", 23), 0,
         SetMessage, {"BP"}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.what);
        session.commandHistory.clear();
        session.breakpointList.clear();
        platform.Poke(CodeBase, std::vector<uint8_t>(4, 0x90));
        OfferScript("case.scp", c.content);
        platform.output.clear();
        EXPECT_EQ(testing::CarriedOut(session, LoadScript(session, nullptr)), c.result);
        EXPECT_EQ(platform.output, c.output);
        EXPECT_EQ(HistoryWords(), c.history);
    }
}

// A line that cannot be run ends the script with its number and its file: the comments, blank
// lines and lines of A before it are counted.
TEST_F(ScriptTest, TheLineThatEndsAScriptIsNamed) {
    struct Case {
        const char* what;
        std::string content;
        std::string output;  // before the line that names where the script ended
        int line;
        std::vector<std::string> history;
    };
    const std::string tooLong = "Error command! One of the param's length greater than 20!\r\n";
    const std::string longLine = "Script line longer than 65536 characters!\r\n";
    const std::string word21(21, 'A');
    const Case cases[] = {
        {"after comments and blank lines", ";x\r\n\r\n  \nBP 401000\r\n" + word21 + "\r\nBPL\r\n",
         SetMessage + tooLong, 5, {"BP"}},
        {"after the lines that A read", "A 401000\r\nNOP\r\n\r\n" + word21 + "\r\n",
         "A 00401000>A 00401001>" + tooLong, 4, {"A"}},
        {"a line of 65537 characters, none of it run",
         "BP 401000\r\nE 401000 " + std::string(65528, '9') + "\r\nBP 401002\r\n",
         SetMessage + longLine, 2, {"BP"}},
        {"a last line of a megabyte without its LF", "BP 401000\n" + std::string(1 << 20, ' '),
         SetMessage + longLine, 2, {"BP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.commandHistory.clear();
        session.breakpointList.clear();
        platform.Poke(CodeBase, std::vector<uint8_t>(4, 0x90));
        OfferScript("case.scp", c.content);
        platform.output.clear();
        EXPECT_EQ(LoadScript(session, nullptr), Stay);
        EXPECT_EQ(platform.output, c.output + EndsAt(c.line));
        EXPECT_EQ(HistoryWords(), c.history);
    }
}

// The commands of -c are named by their number; a file that cannot be read to its end stops
// at the line it could not read.
TEST_F(ScriptTest, TheCommandsOfTheCommandLineAndAFailedReadAreNamedToo) {
    EXPECT_EQ(RunScriptText(session, "BP 401000\nAAAAAAAAAAAAAAAAAAAAA\nBPL", "-c"), Stay);
    EXPECT_EQ(platform.output, std::string(SetMessage) +
                                   "Error command! One of the param's length greater than 20!\r\n"
                                   "The script ends at command 2 of -c.\r\n");
    platform.output.clear();
    platform.failFileReads = true;
    const std::size_t handles = platform.OpenHandleCount();
    OfferScript("case.scp", "BPL\r\n");
    EXPECT_EQ(LoadScript(session, nullptr), Stay);
    EXPECT_EQ(platform.output, "Could not read file.\r\n" + EndsAt(1));
    EXPECT_EQ(platform.OpenHandleCount(), handles) << "the file is closed";
}

// The file is read a piece at a time: lines across the edges of the pieces run as they are.
TEST_F(ScriptTest, AScriptOfManyPiecesRunsEveryLine) {
    // Comment lines of 30 000 to 65 531 characters around the two commands.
    const auto comment = [](std::string& text, std::size_t length, const char* end) {
        text += ';';
        text.append(length, 'x');
        text += end;
    };
    std::string content;
    for (std::size_t i = 0; i < 9; ++i) comment(content, 30000 + i, "\r\n");
    content += "BP 401000\r\n";
    for (int i = 0; i < 4; ++i) comment(content, 65530, "\n");
    content += "bpl";
    OfferScript("case.scp", content);
    const std::size_t handles = platform.OpenHandleCount();
    EXPECT_EQ(LoadScript(session, nullptr), Stay);
    EXPECT_EQ(HistoryWords(), (std::vector<std::string>{"BP", "bpl"}));
    EXPECT_EQ(platform.output.find(SetMessage), 0u);
    EXPECT_NE(platform.output.find("0x00401000"), std::string::npos);
    EXPECT_EQ(platform.OpenHandleCount(), handles) << "the file is closed";
}

TEST_F(ScriptTest, ACancelledChoiceOrAMissingFileRunsNothing) {
    platform.openAnswers.push_back(std::nullopt);
    EXPECT_EQ(LoadScript(session, nullptr), Stay);
    EXPECT_EQ(platform.output, "");

    platform.openAnswers.push_back(platform.TempPath("missing.scp"));
    EXPECT_EQ(LoadScript(session, nullptr), Stay);
    EXPECT_EQ(platform.output, "Could not open file.\r\n");
    EXPECT_EQ(platform.dialogFilters.back(), std::string("script Files(*.scp)\0*.scp\0", 27));
}

TEST_F(ScriptTest, TheExportHoldsLsTheScriptsCommandsAndEsItself) {
    OfferScript("run.scp", "BP 401000\r\nBPL\r\n");
    EXPECT_EQ(TypeAtPrompt("ls"), 0u);
    platform.saveAnswers.push_back(platform.TempPath("trace"));
    EXPECT_EQ(TypeAtPrompt("ES"), 0u);
    // Every line carries three separating spaces whether or not its slots are filled: "ls" has all
    // three behind it, "BP 401000" one inside and two behind. ES is in the list because it enters
    // the history before it runs.
    const std::string once = "ls   \r\nBP 401000  \r\nBPL   \r\nES   \r\n";
    EXPECT_EQ(platform.ReadFileText(platform.TempPath("trace.scp")), once);

    // A second export into the same file appends the history after what it held.
    platform.saveAnswers.push_back(platform.TempPath("trace.scp"));
    EXPECT_EQ(TypeAtPrompt("es"), 0u);
    EXPECT_EQ(platform.ReadFileText(platform.TempPath("trace.scp")), once + once + "es   \r\n");
}

// A condition of more words than the four slots hold is written as it was typed, and runs again
// from the script as it ran at the prompt.
TEST_F(ScriptTest, TheExportWritesABreakpointConditionWhole) {
    EXPECT_EQ(TypeAtPrompt("BP 401000 IF EAX==1"), 0u);
    EXPECT_EQ(TypeAtPrompt("BP 401001 IF [ESP+4] == 32"), 0u);
    EXPECT_EQ(TypeAtPrompt("BP 401002 LOG \"a {EAX} b\""), 0u);
    platform.saveAnswers.push_back(platform.TempPath("cond"));
    EXPECT_EQ(TypeAtPrompt("ES"), 0u);
    EXPECT_EQ(platform.ReadFileText(platform.TempPath("cond.scp")),
              "BP 401000 IF EAX==1\r\nBP 401001 IF [ESP+4] == 32\r\nBP 401002 LOG \"a {EAX} b\"\r\n"
              "ES   \r\n");
}

TEST_F(ScriptTest, TheExportNameEndsInScp) {
    // ExportScript is called directly here, not through the prompt, so no ES joins the history and
    // each file holds just this record.
    session.commandHistory.push_back(CommandRecord{{"T"}});
    // The ending is compared without regard to case, and another extension is kept and added to,
    // not replaced. The names differ because exports append to an existing file.
    const std::pair<const char*, const char*> names[] = {
        {"a.SCP", "a.SCP"}, {"b.txt", "b.txt.scp"}, {"c", "c.scp"}};
    for (const auto& [chosen, written] : names) {
        platform.saveAnswers.push_back(platform.TempPath(chosen));
        ExportScript(session, nullptr);
        EXPECT_EQ(platform.ReadFileText(platform.TempPath(written)), "T   \r\n") << chosen;
    }
}

}  // namespace
}  // namespace stepwise
