#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakePlatform.h"
#include "exception_events.h"
#include "../breakpoints/fixture.h"
#include "output_text.h"
#include "commands/commands.h"
#include "commands/handlers.h"
#include "commands/words.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

struct CommandsTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    // One prompt, its request carried out: 1 when the debuggee resumes.
    uint32_t Prompted() { return testing::CarriedOut(session, PromptAndExecute(session)); }

    // The words of a split line, slot by slot, up to the last non-empty one.
    std::vector<std::string> Split(const char* line, uint32_t expected = 1) {
        CommandRecord record{};
        EXPECT_EQ(TakeCommandLine(session, line, &record), expected) << line;
        std::vector<std::string> words;
        for (const auto& slot : record.slot) words.emplace_back(SlotText(slot));
        while (!words.empty() && words.back().empty()) words.pop_back();
        return words;
    }
};

using Words = std::vector<std::string>;

TEST_F(CommandsTest, ParseCommandLineSplitsAtBlanksOnly) {
    EXPECT_EQ(Split("bp 401000 once"), (Words{"bp", "401000", "once"}));
    EXPECT_EQ(Split("   d    12345678   "), (Words{"d", "12345678"}));
    EXPECT_EQ(Split("u\t401000"), (Words{"u\t401000"})) << "a tab is part of a word";
    // A CR ends the line even when more text follows, so "r\rjunk" gives the single word "r".
    EXPECT_EQ(Split("g 401000\r"), (Words{"g", "401000"})) << "the line ends at CR";
    EXPECT_EQ(Split("r\rjunk"), (Words{"r"}));
    EXPECT_EQ(Split(""), Words{});
    EXPECT_EQ(Split("      "), Words{});
    EXPECT_EQ(platform.output, "");
}

TEST_F(CommandsTest, ParseCommandLineTakesTwentyCharactersAndRefusesTwentyOne) {
    const std::string twenty(20, 'a');
    CommandRecord record{};
    ASSERT_EQ(TakeCommandLine(session, ("bp " + twenty + " once").c_str(), &record), 1u);
    EXPECT_EQ(std::string(record.slot[1], 20), twenty);
    EXPECT_EQ(SlotText(record.slot[2]), "once") << "a full slot has no terminator";

    Split(("bp " + twenty + "b").c_str(), 0);
    EXPECT_EQ(platform.output, "Error command! One of the param's length greater than 20!\r\n");
}

TEST_F(CommandsTest, ParseCommandLineIgnoresWordsAfterTheSeventh) {
    CommandRecord records[2] = {};
    const char* line = "a b c d e f g h i j k l m n o p q r s t u v w x y z";
    ASSERT_EQ(TakeCommandLine(session, line, &records[0]), 1u);
    EXPECT_EQ(SlotText(records[0].slot[6]), "g");
    const CommandRecord zero{};
    EXPECT_EQ(std::memcmp(&records[1], &zero, sizeof zero), 0) << "nothing past the record";
}

// The splitter is text only: a long parameter word is kept whatever it is, nothing of the
// debuggee is read. The prompt checks the word after the split, before the history entry and
// the handler.
TEST_F(CommandsTest, TheSplitterIsTextOnlyAndThePromptChecksALongWordBeforeTheHistory) {
    const char* line = "d [ESP+12345678]+0000001";
    CommandRecord record{};
    ASSERT_EQ(ParseCommandLine(line, &record), 1u);
    EXPECT_EQ(std::string(record.slot[1], CommandSlotSize), "[ESP+12345678]+00000");
    EXPECT_EQ(ParseCommandLine(std::string(21, 'b').c_str(), &record), 0u) << "a command word";
    EXPECT_EQ(platform.output, "");
    EXPECT_TRUE(platform.calls.empty());

    platform.TypeLine(line);
    platform.TypeLine("xyz 1234567890123456789012");
    EXPECT_EQ(Prompted(), 0u);
    EXPECT_EQ(Prompted(), 0u);
    EXPECT_EQ(platform.output,
              "COMMAND:Invalid address [ESP+12345678]+0000001 (unreadable memory at 12345678)!\r\n"
              "COMMAND:Error command! One of the param's length greater than 20!\r\n")
        << "a long word is checked before the command word is looked up";
    EXPECT_TRUE(session.commandHistory.empty());
}

TEST_F(CommandsTest, FindCommandMatchesWordsInAnyCase) {
    CommandRecord record{};
    for (const char* word : {"bpl", "BPL", "bPl"}) {
        // Clearing the record supplies the zero bytes that end the three-letter word copied next.
        std::memset(&record, 0, sizeof record);
        std::memcpy(record.slot[0], word, 3);
        // Rows count from 0, so index 7 is BPL, after T, P, G, U, D, R and BP.
        EXPECT_EQ(FindCommand(record), CommandTable[7].handler) << word;
    }
    // A fourth letter must defeat the match: words are compared whole, not by their beginning.
    std::memcpy(record.slot[0], "bplx", 4);
    EXPECT_EQ(FindCommand(record), nullptr);
    // The end row's word is empty as well, so an empty record would equal it if the search did not
    // stop before comparing.
    EXPECT_EQ(FindCommand(CommandRecord{}), nullptr) << "the end row matches nothing";
}

TEST_F(CommandsTest, CommandTableHasTheNineteenRowsFirstInOrderAndEachRowItsReference) {
    const char* words[] = {"T",  "P",   "G",  "U",   "D",   "R",  "BP", "BPL", "BPC", "BH",
                           "BHL", "BHC", "BM", "BML", "BMC", "LS", "ES", "SR",  "H"};
    static_assert(std::size(words) == FirstCommandCount);
    ASSERT_GT(CommandCount, FirstCommandCount);
    for (int i = 0; i < CommandCount; ++i) {
        const CommandEntry& row = CommandTable[i];
        const std::string word(SlotText(row.word));
        if (i < FirstCommandCount) {
            EXPECT_EQ(word, words[i]);
        }
        EXPECT_NE(row.handler, nullptr) << word;
        EXPECT_EQ(FindCommandRow(word), &row) << "each word has one row: " << word;
        EXPECT_EQ(std::string(row.usage).rfind(word, 0), 0u) << "the usage begins with " << word;
        const std::string text = row.text;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << word;
    }
}

TEST_F(CommandsTest, PromptAcceptsTableCommandsIntoTheHistoryOnly) {
    platform.TypeLine("");
    platform.TypeLine("xyz 1");
    platform.TypeLine(std::string(21, 'b'));
    platform.TypeLine("bp 0x1g");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Prompted(), 0u);
    EXPECT_EQ(platform.output,
              "COMMAND:Error input!\r\n"
              "COMMAND:Error input!\r\n"
              "COMMAND:Error command! One of the param's length greater than 20!\r\n"
              "COMMAND:Invoid hex value!\r\nNeed valid parameter!\r\n");
    ASSERT_EQ(session.commandHistory.size(), 1u);
    EXPECT_EQ(SlotText(session.commandHistory.front().slot[0]), "bp");
    EXPECT_EQ(SlotText(session.commandHistory.front().slot[1]), "0x1g");
}

// A script of a billion commands: past the history's limit (64 MB) each command still runs,
// the history stops growing, and one message says so.
TEST_F(CommandsTest, TheHistoryStopsGrowingAtItsLimitAndTheCommandsRunOn) {
    const std::string line = "BPL" + std::string(60000, ' ');
    CommandRecord record{{"BPL"}};
    constexpr int Commands = 1200;  // 72 MB of lines
    for (int i = 0; i < Commands; ++i) ExecuteCommand(session, record, line);
    const std::string full =
        "The command history is full: the commands from here on run, and ES does not keep them.\r\n";
    EXPECT_EQ(testing::Count(platform.output, full), 1u);
    const std::size_t kept = session.commandHistory.size();
    EXPECT_GT(kept, 1000u);
    EXPECT_LT(kept, 1200u);
    EXPECT_LE(session.commandHistoryBytes, std::size_t{64} << 20);
    // Every command ran: BPL's table was printed each time.
    const std::string before = platform.output.substr(0, platform.output.find(full));
    const std::string table = "ID    Breakpoint type    Address";
    EXPECT_EQ(testing::Count(platform.output, table), static_cast<std::size_t>(Commands));
    EXPECT_EQ(testing::Count(before, table), kept);
}

TEST_F(CommandsTest, ALongLineIsCutAtFortyAndItsRestIsNotASecondCommand) {
    // 45 characters: "h" and blanks up to 40, then "xyzzy" which must not be read.
    std::string line(40, ' ');
    line[0] = 'h';
    platform.TypeLine(line + "xyzzy");
    platform.TypeLine("bpl");
    EXPECT_EQ(Prompted(), 0u);
    EXPECT_EQ(Prompted(), 0u);
    EXPECT_EQ(session.commandHistory.size(), 2u);
    EXPECT_EQ(SlotText(session.commandHistory.back().slot[0]), "bpl");
    EXPECT_EQ(platform.output.find("Error input!"), std::string::npos);
}

TEST_F(CommandsTest, ALongLineIsOneCommandHoweverTheInputDeliversIt) {
    // The rest of a cut line arrives in later reads, as a pipe or a file gives it: it is
    // dropped up to its line feed, and the next line is read whole.
    const std::string bpls = [] {
        std::string text = "bpl" + std::string(40, ' ');
        while (text.size() < 100000) text += "bpl ";
        return text;
    }();
    const std::string letters(100000, 'x');
    const std::string dashes(36, '-');
    const std::string list = dashes + "\r\nID    Breakpoint type    Address\r\n" + dashes + "\r\n";
    struct Case {
        std::string line;
        std::size_t piece;  // bytes of one read
        std::string output;
    };
    const Case cases[] = {
        {bpls, 4096, "COMMAND:" + list},
        {bpls, 1, "COMMAND:" + list},
        {letters, 4096, "COMMAND:Error command! One of the param's length greater than 20!\r\n"},
        {std::string(40, 'y'), 40, "COMMAND:Error command! One of the param's length greater than 20!\r\n"},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        const std::string input = c.line + "\n";
        for (std::size_t at = 0; at < input.size(); at += c.piece) {
            platform.TypeRaw(input.substr(at, c.piece));
        }
        platform.TypeLine("bhl");
        platform.TypeLine("bml");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Prompted(), 0u);
        EXPECT_EQ(platform.output.substr(0, c.output.size()), c.output)
            << c.line.size() << " in pieces of " << c.piece;
        EXPECT_NE(platform.output.find("Access type"), std::string::npos)
            << "the two lines after the long one both ran";
        EXPECT_FALSE(session.consoleInputEnded);
    }
}

TEST_F(CommandsTest, ALongLastLineWithoutItsLineFeedStillRuns) {
    platform.TypeRaw("bpl" + std::string(60, ' ') + "x");
    EXPECT_EQ(Prompted(), 0u);
    EXPECT_TRUE(session.consoleInputEnded);
    EXPECT_EQ(session.commandHistory.size(), 1u);
}

// What a run of the prompt prints for the input, delivered in the pieces given, to a debuggee
// with data at 0x403000: each prompt until the end of the input resumes the program.
std::string RunPrompts(const std::vector<std::string>& pieces, std::size_t& historySize) {
    FakePlatform platform;
    Session session{platform};
    platform.AddRegion(DataBase, 0x1000, PAGE_READWRITE);
    session.processHandle = platform.NewHandle("process");
    for (const std::string& piece : pieces) platform.TypeRaw(piece);
    int prompts = 0;
    while (!PromptAndExecute(session).Resumes() && ++prompts < 100) {
    }
    historySize = session.commandHistory.size();
    return platform.output;
}

// Every line runs once and in order, whether the input comes all in one piece (a pipe written
// at once, lines pasted into a console), a line at a time (typed at each prompt), or in pieces
// that cut lines anywhere (a pipe read as it fills): E, S and A's own lines among them.
TEST(ConsoleInput, EveryLineRunsOnceInOrderHoweverTheInputDeliversIt) {
    const std::string input =
        "e 403000 90 \"ab\"\ns 403000 10 90 61\na 403010\nnop\n\nbpl\nxyz\n"
        "s 403000 20 [NOP]\n";
    const std::string dashes(36, '-');
    const std::string expected =
        "COMMAND:3 bytes written at 00403000.\r\n"
        "COMMAND:00403000\r\n1 hits.\r\n"
        "COMMAND:A 00403010>A 00403011>"
        "COMMAND:" + dashes + "\r\nID    Breakpoint type    Address\r\n" + dashes + "\r\n"
        "COMMAND:Error input!\r\n"
        "COMMAND:00403000    90                        NOP\r\n"
        "00403010    90                        NOP\r\n2 hits.\r\n"
        "COMMAND:";
    std::vector<std::vector<std::string>> deliveries;
    deliveries.push_back({input});
    for (const std::size_t size : {1, 3, 7}) {
        std::vector<std::string> pieces;
        for (std::size_t at = 0; at < input.size(); at += size) pieces.push_back(input.substr(at, size));
        deliveries.push_back(pieces);
    }
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t end = input.find('\n', at) + 1;
        lines.push_back(input.substr(at, end - at));
        at = end;
    }
    deliveries.push_back(lines);
    for (const std::vector<std::string>& pieces : deliveries) {
        std::size_t history = 0;
        EXPECT_EQ(RunPrompts(pieces, history), expected) << pieces.size() << " pieces";
        EXPECT_EQ(history, 5u) << "e, s, a, bpl and s, each once";
    }
}

TEST_F(CommandsTest, EndOfInputResumesAtThisStopAndEveryLaterOne) {
    platform.TypeRaw("bpl");  // a last line without a line feed still runs
    EXPECT_EQ(Prompted(), 0u);
    EXPECT_EQ(Prompted(), 1u);
    EXPECT_TRUE(session.consoleInputEnded);
    RunCommandLoop(session);
    EXPECT_EQ(session.commandHistory.size(), 1u) << "nothing typed is invented";
    const std::string dashes(36, '-');
    EXPECT_EQ(platform.output, "COMMAND:" + dashes + "\r\nID    Breakpoint type    Address\r\n" +
                                   dashes + "\r\nCOMMAND:COMMAND:");
}

TEST_F(CommandsTest, HelpScreenIsGbkBytesInAFixedBox) {
    EXPECT_EQ(ShowHelp(session, nullptr), Stay);
    const std::string& out = platform.output;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        const std::size_t end = out.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every piece ends in CR LF";
        lines.push_back(out.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[0],
              "   ============================ help menu ===========================---=====");
    EXPECT_EQ(lines[1], "   " + std::string(74, '*'));
    EXPECT_EQ(lines[27], lines[1]);
    for (int i = 2; i < 27; ++i) EXPECT_EQ(lines[i].size(), 77u) << "table line " << i - 1;
    EXPECT_EQ(lines[6], "   *" + std::string(72, '-') + "*");
    EXPECT_EQ(lines[6], lines[10]);
    // "   * 3    " then the GBK bytes of the word for run
    EXPECT_EQ(lines[5].substr(0, 14), "   * 3    \xD4\xCB\xD0\xD0");
    EXPECT_NE(lines[15].find("bh \xA1\xA1hard bp"), std::string::npos);
    EXPECT_EQ(lines[26].substr(0, 25), "   * 19   \xB0\xEF\xD6\xFA          h");
}

}  // namespace
}  // namespace stepwise

namespace stepwise {
namespace {

// The words of SXE, SXD and SXI: a name in any case or a hexadecimal code, and nothing after
// it; a refused line changes no filter.
TEST_F(CommandsTest, TheExceptionFilterCommandsReadOneCodeOrName) {
    struct Case {
        const char* line;
        const char* output;
    };
    const Case cases[] = {
        {"sxe AV", "Exception C0000005 (av): the first chance stops, before the program's "
                   "handlers.\r\n"},
        {"sxi e0001234", "Exception E0001234: it goes to the program, never stopped at.\r\n"},
        {"sxd c00000fd", "Exception C00000FD (so): the program's handlers first, the second "
                         "chance stops.\r\n"},
        {"sxe", "Need an exception code or name!\r\n"},
        {"sxe zz", "Unknown exception zz!\r\n"},
        {"sxe 0", "Unknown exception 0!\r\n"},
        {"sxe EAX", "Unknown exception EAX!\r\n"},
        {"sxi dz now", "Unexpected word now (usage: SXI code|name)!\r\n"},
        {"sxe 40010005", "Exception 40010005 is the console's break, which the debugger takes: "
                         "it has no filter!\r\n"},
        {"sx all", "Unexpected word all (usage: SX)!\r\n"},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        platform.TypeLine(c.line);
        EXPECT_EQ(Prompted(), 0u) << c.line;
        EXPECT_EQ(platform.output, std::string("COMMAND:") + c.output) << c.line;
    }
    EXPECT_EQ(FilterOfException(session, EXCEPTION_ACCESS_VIOLATION), ExceptionFilter::FirstChance);
    EXPECT_EQ(FilterOfException(session, 0xE0001234), ExceptionFilter::Ignored);
    EXPECT_EQ(FilterOfException(session, EXCEPTION_INT_DIVIDE_BY_ZERO),
              ExceptionFilter::SecondChance);
    EXPECT_EQ(session.exceptionFilters.size(), 2u) << "SXD leaves nothing set";
}

TEST_F(CommandsTest, SxListsTheNamedCodesThenTheOthersSet) {
    for (const char* line : {"sxi fdz", "sxe 12345678", "sxe 00000001", "sx"}) {
        platform.TypeLine(line);
    }
    for (int i = 0; i < 3; ++i) Prompted();
    platform.output.clear();
    Prompted();
    const std::string dashes = std::string(60, '-') + "\r\n";
    const std::string& out = platform.output;
    ASSERT_EQ(out.rfind("COMMAND:" + dashes + "Code     Name Filter        Exception\r\n"
                        "C0000005 av   second chance EXCEPTION_ACCESS_VIOLATION\r\n"
                        "C0000094 dz   second chance EXCEPTION_INT_DIVIDE_BY_ZERO\r\n",
                        0),
              0u)
        << out;
    EXPECT_NE(out.find("C000008E fdz  ignored       EXCEPTION_FLT_DIVIDE_BY_ZERO\r\n"),
              std::string::npos);
    const std::string end = "C0000409 sbo  second chance STATUS_STACK_BUFFER_OVERRUN\r\n"
                            "00000001      first chance\r\n"
                            "12345678      first chance\r\n" + dashes;
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

}  // namespace
}  // namespace stepwise

namespace stepwise {
namespace {

// A word past those a command takes refuses the line before the command runs: the message with
// the usage, nothing done, nothing kept for ES. The words a command does take still run it.
TEST_F(CommandsTest, AWordPastTheCommandsWordsRefusesTheLine) {
    struct Case {
        const char* line;
        const char* word;  // the word refused; none when the line runs
    };
    const Case cases[] = {
        {"t 2 x", "x"},          {"p 1 1", "1"},          {"g 401000 now", "now"},
        {"u 401000 8", "8"},     {"d eip 80", "80"},      {"bp 401000 once now", "now"},
        {"bp 401000 twice", "twice"}, {"g eip 1", "1"},
        {"bpl 1", "1"},          {"bpc 1 2", "2"},        {"bh 401000 write 4 x", "x"},
        {"bhl all", "all"},      {"bhc 1 x", "x"},        {"bm 401000 write 4 x", "x"},
        {"bml x", "x"},          {"bmc 1 x", "x"},        {"ls run.scp", "run.scp"},
        {"es run.scp", "run.scp"}, {"sr x.txt now", "now"},         {"h bp x", "x"},
        {"f 401000 4 90 91", "91"}, {"a 401000 x", "x"},  {"gu x", "x"},
        {"q now", "now"},        {"detach x", "x"},       {"k 4 x", "x"},
        {"lm x", "x"},           {"mm 401000 x", "x"},    {"~ 20 x", "x"},
        {"sx av", "av"},         {"sxe av dz", "dz"},
        // Past the seven words of a record, the first word past the limit is named.
        {"bh 401000 write 4 a b c d e", "a"},
        {"r foo", "foo"},
        {"r eax=1 foo", nullptr},  // the assignments' own check refuses foo
        {"bpl", nullptr},        {"h bp", nullptr},       {"bhl", nullptr},
        {"g 401000 once", nullptr},  // as ES writes a run to an address
        // A breakpoint's own words end at its clause (IF, LOG), which its handler reads.
        {"bp 401000 x if eax", "x"}, {"bh 401000 write 4 x log \"a\"", "x"},
        {"bd 1 2", "2"},         {"be * x", "x"},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        const std::size_t history = session.commandHistory.size();
        platform.TypeLine(c.line);
        EXPECT_EQ(Prompted(), c.word == nullptr && c.line[0] == 'g' ? 1u : 0u) << c.line;
        const std::string refused = "Unexpected word " + std::string(c.word ? c.word : "");
        if (c.word == nullptr) {
            EXPECT_EQ(platform.output.find("Unexpected word"), std::string::npos) << c.line;
            EXPECT_EQ(session.commandHistory.size(), history + 1) << c.line;
            continue;
        }
        const CommandEntry* row = FindCommandRow(std::string(c.line).substr(
            0, std::string(c.line).find(' ')));
        ASSERT_NE(row, nullptr) << c.line;
        EXPECT_EQ(platform.output, "COMMAND:" + refused + " (usage: " + row->usage + ")!\r\n")
            << c.line;
        EXPECT_EQ(session.commandHistory.size(), history) << "not kept: " << c.line;
    }
    EXPECT_TRUE(session.breakpointList.empty());
    for (const std::string& call : platform.calls) {
        EXPECT_EQ(call.find("Dialog"), std::string::npos) << "LS, ES and SR asked nothing";
    }
}

// Every command split into slots has its count of words; each word counted is a command.
TEST_F(CommandsTest, EveryCommandHasTheCountOfItsWords) {
    for (int i = 0; i < CommandCount; ++i) {
        const CommandEntry& row = CommandTable[i];
        bool listed = false;
        for (int k = 0; k < CommandWordCountCount; ++k) {
            listed = listed || WordIs(SlotText(row.word), CommandWordCounts[k].word);
        }
        EXPECT_TRUE(listed) << SlotText(row.word);
    }
    for (int k = 0; k < CommandWordCountCount; ++k) {
        EXPECT_NE(FindCommandRow(CommandWordCounts[k].word), nullptr) << CommandWordCounts[k].word;
    }
}

// A script's line is checked the same way, with every word of it: the script goes on.
TEST_F(CommandsTest, AScriptLineWithAWordTooManyIsRefusedAndTheScriptGoesOn) {
    const std::string text = "bpl x\r\nbhl\r\n";
    EXPECT_EQ(RunScriptText(session, text, "-c"), Stay);
    EXPECT_EQ(platform.output.rfind("Unexpected word x (usage: BPL)!\r\n", 0), 0u)
        << platform.output;
    EXPECT_NE(platform.output.find("Access type"), std::string::npos);
}

}  // namespace
}  // namespace stepwise
