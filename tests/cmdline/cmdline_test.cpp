#include <gtest/gtest.h>

#include "cmdline/cmdline.h"
#include "quoting_cases.h"

namespace stepwise::cmdline {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLineQuoting, EachArgumentListGivesItsTail) {
    for (const testing::QuotingCase& c : testing::QuotingCases) {
        // A tail carries its own leading blank, and the tail of an empty list is empty, so plain
        // joining to "prog.exe" gives the full expected text.
        EXPECT_EQ(BuildCommandLine("prog.exe", c.arguments), "prog.exe" + c.tail) << c.tail;
    }
}

TEST(CommandLineQuoting, TheProgramIsQuotedOnlyAroundBlanksAndTabs) {
    EXPECT_EQ(BuildCommandLine("C:\\Program Files\\a.exe", {"x"}), "\"C:\\Program Files\\a.exe\" x");
    EXPECT_EQ(BuildCommandLine("C:\\dir\\a.exe", {}), "C:\\dir\\a.exe");
    // An empty program name still yields a pair of quotes, so the command line keeps a first word
    // and the arguments cannot slide into its place.
    EXPECT_EQ(BuildCommandLine("", {}), "\"\"");
}

TEST(CommandLineOptions, ProgramAndArgumentsAfterTheOptions) {
    // The first word that is no option, "prog.exe", ends the options: the later "-c" and "--batch"
    // belong to the program, and the empty argument must survive as a word.
    const ParseResult r = ParseArguments(
        {"--batch", "--no-pause", "--exit-code", "prog.exe", "-c", "--batch", "", "a b"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.batch);
    EXPECT_TRUE(r.options.noPause);
    EXPECT_TRUE(r.options.exitCode);
    EXPECT_EQ(r.options.program, "prog.exe");
    EXPECT_EQ(r.options.arguments, (Words{"-c", "--batch", "", "a b"}));
    EXPECT_TRUE(r.options.startup.empty());
}

TEST(CommandLineOptions, ValuesStartupItemsInOrderAndTheEnd) {
    const ParseResult r = ParseArguments({"-x", "a.scp", "-c", "bp 401000; g", "--record=r.txt",
                                          "--record-echo", "--symbols", "--export", "run", "--",
                                          "-prog.exe"});
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.options.startup.size(), 2u);
    EXPECT_EQ(r.options.startup[0].kind, StartupItem::ScriptFile);
    EXPECT_EQ(r.options.startup[0].text, "a.scp");
    EXPECT_EQ(r.options.startup[1].kind, StartupItem::Commands);
    EXPECT_EQ(r.options.startup[1].text, "bp 401000; g");
    EXPECT_EQ(r.options.recordFile, "r.txt");
    EXPECT_TRUE(r.options.recordEcho);
    EXPECT_TRUE(r.options.symbols);
    EXPECT_EQ(r.options.exportFile, "run");
    EXPECT_EQ(r.options.program, "-prog.exe");
    EXPECT_TRUE(r.options.arguments.empty());
}

TEST(CommandLineOptions, NoWordsIsTheDialogStart) {
    const ParseResult r = ParseArguments({});
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.options.HasProgram());
    EXPECT_FALSE(r.options.attach);
    EXPECT_FALSE(r.options.batch);
}

TEST(CommandLineOptions, ProcessIdsInDecimalOrHex) {
    struct Case {
        const char* text;
        // Zero can mark refusal because process id 0 is itself refused.
        uint32_t id;  // 0: refused
    };
    // 4294967295 is the largest 32-bit value; 4294967296 must be refused rather than wrap round to
    // 0.
    const Case cases[] = {{"1234", 1234},       {"0x4D2", 0x4D2}, {"0XfF", 0xFF},
                          {"4294967295", ~0u}, {"4294967296", 0}, {"0", 0},
                          {"12a", 0},          {"0x", 0},         {"-5", 0}};
    for (const Case& c : cases) {
        const ParseResult r = ParseArguments({"-p", c.text});
        if (c.id == 0) {
            EXPECT_EQ(r.error, std::string("-p needs a process id, not '") + c.text + "'");
        } else {
            EXPECT_EQ(r.error, "") << c.text;
            EXPECT_TRUE(r.options.attach);
            EXPECT_EQ(r.options.processId, c.id) << c.text;
        }
    }
}

TEST(CommandLineOptions, HelpAndVersionEndTheReading) {
    EXPECT_TRUE(ParseArguments({"-h", "--nonsense"}).options.help);
    EXPECT_TRUE(ParseArguments({"--help"}).options.help);
    // Without --version, "--batch" and no program is an error; here that check must not be
    // reached.
    const ParseResult r = ParseArguments({"--batch", "--version"});
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.options.version);
}

TEST(CommandLineOptions, EachFaultIsNamed) {
    struct Case {
        Words words;
        const char* error;
    };
    const Case cases[] = {
        {{"-z"}, "unknown option '-z'"},
        {{"--bach", "a.exe"}, "unknown option '--bach'"},
        {{"--record"}, "option '--record' needs a value (FILE)"},
        {{"--record=", "a.exe"}, "--record needs a file name, not ''"},
        {{"--export", "", "a.exe"}, "--export needs a file name, not ''"},
        {{"a.exe", "-p"}, ""},
        {{"-p"}, "option '-p' needs a value (PID)"},
        {{"-c"}, "option '-c' needs a value (\"CMD; CMD\")"},
        {{"--batch=1", "a.exe"}, "option '--batch' takes no value"},
        {{"-p", "12", "a.exe"}, "-p and a program cannot be given together"},
        {{"--export", "a", "--no-export", "a.exe"},
         "--export and --no-export cannot be given together"},
        {{"--record-echo", "a.exe"}, "--record-echo needs --record FILE"},
        {{"--batch"}, "--batch needs a program or -p PID (it shows no open dialog)"},
        {{"--batch", "-p", "7"}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseArguments(c.words).error, c.error) << c.words[0];
    }
}

TEST(CommandLineOptions, TheUsageNamesEveryOptionOnLinesOfAtMost79Characters) {
    const std::string usage = UsageText();
    for (const char* name : {"-p PID", "-c \"CMD; CMD\"", "-x FILE", "--record FILE",
                             "--record-echo", "--symbols", "--export FILE", "--no-export", "--no-pause",
                             "--batch", "--exit-code", "-h, --help", "--version"}) {
        EXPECT_NE(usage.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
        start = end + 2;
    }
}

}  // namespace
}  // namespace stepwise::cmdline
