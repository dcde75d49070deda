// Argument lists and the command-line tail that stands for each: the host tests check the text,
// the check under Wine (tests/e2e/quoting/quoting_check.cpp) what the C runtime's parser gives back from it.
#pragma once

#include <string>
#include <vector>

namespace stepwise::cmdline::testing {

struct QuotingCase {
    std::vector<std::string> arguments;
    std::string tail;  // the command line after the program's name
};

inline const std::vector<QuotingCase> QuotingCases = {
    {{}, ""},
    {{"plain", "words"}, " plain words"},
    {{""}, " \"\""},
    {{"", "x", ""}, " \"\" x \"\""},
    {{"two words", "tab\there"}, " \"two words\" \"tab\there\""},
    {{"  lead", "trail  "}, " \"  lead\" \"trail  \""},
    {{"say \"hi\""}, " \"say \\\"hi\\\"\""},
    {{"\""}, " \"\\\"\""},
    {{"a\"b"}, " \"a\\\"b\""},
    {{"C:\\dir\\file"}, " C:\\dir\\file"},
    {{"C:\\dir with blank\\"}, " \"C:\\dir with blank\\\\\""},
    {{"back\\\"quote"}, " \"back\\\\\\\"quote\""},
    {{"two\\\\\"quotes"}, " \"two\\\\\\\\\\\"quotes\""},
    {{"end\\\\"}, " end\\\\"},
    {{"end \\\\"}, " \"end \\\\\\\\\""},
    {{"\\\\server\\share"}, " \\\\server\\share"},
    {{"caf\xE9", "\xC4\xE3\xBA\xC3 \xA1\xA1"}, " caf\xE9 \"\xC4\xE3\xBA\xC3 \xA1\xA1\""},
    {{"%PATH%", "a&b|c", "<in>"}, " %PATH% a&b|c <in>"},
};

}  // namespace stepwise::cmdline::testing
