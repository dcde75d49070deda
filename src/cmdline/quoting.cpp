// The debuggee's Windows command line. The C runtime splits it at blanks and tabs outside
// quotes; in an argument, 2n backslashes before a quote give n backslashes and the quote opens or
// closes a quoted part, 2n+1 give n backslashes and a literal quote, and backslashes before
// anything else stay as they are. The program's name is read up to the first blank or tab
// outside quotes, with no escapes at all.
#include <string>

#include "cmdline/cmdline.h"

namespace stepwise::cmdline {

namespace {

bool NeedsQuotes(std::string_view text) {
    return text.empty() || text.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::string QuoteArgument(std::string_view argument) {
    if (!NeedsQuotes(argument)) return std::string(argument);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; before anything else
        // they stay as they are.
        if (c == '"') {
            quoted.append(2 * backslashes + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote are doubled.
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& arguments) {
    // A file name holds no quotes: the name needs them only around blanks and tabs.
    const bool quoted = program.empty() || program.find_first_of(" \t") != std::string_view::npos;
    std::string line;
    if (quoted) line += '"';
    line.append(program);
    if (quoted) line += '"';
    for (const std::string& argument : arguments) {
        line += ' ';
        line += QuoteArgument(argument);
    }
    return line;
}

}  // namespace stepwise::cmdline
