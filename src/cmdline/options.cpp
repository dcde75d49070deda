// The options of stepwise.exe, read from a table, and the usage text drawn from the same table.
#include <cstdint>
#include <string>

#include "cmdline/cmdline.h"

namespace stepwise::cmdline {

namespace {

// Ties a row of OptionTable to the case in TakeValue or TakeSwitch that carries it out.
enum class Option {
    Help, Version, Attach, Commands, Script, Record, RecordEcho, Symbols, Export, NoExport,
    NoPause, Batch, ExitCode
};

// The value column also steers the parsing: a row with a value name goes to TakeValue and consumes
// a value, one with "" goes to TakeSwitch.
struct OptionRow {
    const char* shortName;  // "" when there is none
    const char* longName;   // "" when there is none
    const char* value;      // the name of its value in the usage; "" for a switch
    Option option;
    const char* description;
};

// The usage text lists the rows in this order. A new row also needs its case in TakeValue or
// TakeSwitch; without one the default there accepts the option and does nothing.
constexpr OptionRow OptionTable[] = {
    {"-p", "", "PID", Option::Attach,
     "attach to the 32-bit process PID (decimal, or 0x and hex)"},
    {"-c", "", "\"CMD; CMD\"", Option::Commands,
     "run CMDs at the first stop, up to one that resumes"},
    {"-x", "", "FILE", Option::Script, "run the script FILE at the first stop, as LS does"},
    {"", "--record", "FILE", Option::Record, "step record into FILE from the first stop, no questions"},
    {"", "--record-echo", "", Option::RecordEcho, "show each recorded step on the console"},
    {"", "--symbols", "", Option::Symbols,
     "own names in U, hit reports, BPL, the record (SYMBOLS ON)"},
    {"", "--export", "FILE", Option::Export,
     "at the end, export the commands to FILE (as ES does)"},
    {"", "--no-export", "", Option::NoExport, "at the end, export nothing and ask nothing"},
    {"", "--no-pause", "", Option::NoPause, "at the end, do not wait for a key"},
    {"", "--batch", "", Option::Batch,
     "no dialog, no box, no pause: each question takes its No"},
    {"", "--exit-code", "", Option::ExitCode, "end with the debuggee's exit code"},
    {"-h", "--help", "", Option::Help, "print this help and end"},
    {"", "--version", "", Option::Version, "print the version and end"},
};

// The caller passes names of at least two characters, so the "" of a missing short or long name
// does not match.
const OptionRow* FindOption(std::string_view name) {
    for (const OptionRow& row : OptionTable) {
        if (name == row.shortName || name == row.longName) return &row;
    }
    return nullptr;
}

// A process id: decimal digits, or hexadecimal digits after 0x; not 0, at most 32 bits.
bool ReadProcessId(std::string_view text, uint32_t& processId) {
    unsigned base = 10;
    // More than two characters are required, so "0x" alone stays decimal and fails at its 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    // The 64-bit value is checked after each digit, so it is at most 32 bits wide before the next
    // multiplication and cannot overflow. 4294967296 is refused at its last digit.
    uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * base + digit;
        if (value > UINT32_MAX) return false;
    }
    // Stored even when it is 0; the caller must go by the result.
    processId = static_cast<uint32_t>(value);
    return value != 0;
}

std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text);
    quoted += '\'';
    return quoted;
}

// Puts the value of an option into the options; an error message when it does not fit.
std::string TakeValue(Options& options, const OptionRow& row, const std::string& value) {
    switch (row.option) {
        case Option::Attach:
            options.attach = true;
            if (!ReadProcessId(value, options.processId)) {
                return "-p needs a process id, not " + Quoted(value);
            }
            return "";
        case Option::Commands:
            // Both kinds of startup item share one list, so repeated -c and -x options add up and
            // keep their order relative to each other.
            options.startup.push_back({StartupItem::Commands, value});
            return "";
        case Option::Script:
            options.startup.push_back({StartupItem::ScriptFile, value});
            return "";
        case Option::Record:
        case Option::Export:
            // An empty name arrives from "--record=" or from an empty word. Given twice, the later
            // file name replaces the earlier one.
            if (value.empty()) return std::string(row.longName) + " needs a file name, not ''";
            (row.option == Option::Record ? options.recordFile : options.exportFile) = value;
            return "";
        default:
            return "";
    }
}

// A switch is only ever turned on here, so repeating it changes nothing.
void TakeSwitch(Options& options, Option option) {
    switch (option) {
        case Option::Help: options.help = true; break;
        case Option::Version: options.version = true; break;
        case Option::RecordEcho: options.recordEcho = true; break;
        case Option::Symbols: options.symbols = true; break;
        case Option::NoExport: options.noExport = true; break;
        case Option::NoPause: options.noPause = true; break;
        case Option::Batch: options.batch = true; break;
        case Option::ExitCode: options.exitCode = true; break;
        default: break;
    }
}

// The options that cannot go together, or that need another.
std::string CheckCombination(const Options& options) {
    // The first rule broken gives the message; an empty string means that the options fit
    // together. The rules run after all options are read, so "--record-echo --record FILE" is as
    // good as the reverse order.
    if (options.attach && options.HasProgram()) return "-p and a program cannot be given together";
    if (!options.exportFile.empty() && options.noExport) {
        return "--export and --no-export cannot be given together";
    }
    if (options.recordEcho && options.recordFile.empty()) return "--record-echo needs --record FILE";
    if (options.batch && !options.attach && !options.HasProgram()) {
        return "--batch needs a program or -p PID (it shows no open dialog)";
    }
    return "";
}

}  // namespace

// Reads options from the left until the program, "--" or the end of the words, and stops at the
// first fault. With an error set, the options may be half filled and are not to be used.
ParseResult ParseArguments(const std::vector<std::string>& words) {
    ParseResult result;
    Options& options = result.options;
    std::size_t at = 0;
    while (at < words.size()) {
        const std::string& word = words[at];
        // The word after it is the program even when it starts with '-'.
        if (word == "--") {
            ++at;
            break;
        }
        if (word.size() < 2 || word[0] != '-') break;  // the program ("-" alone included)
        // A long option may carry its value after '='.
        const std::size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        // Without an '=' the count is npos and the name is the whole word. Short options are not
        // split, so "-p=5" is looked up as it stands and is unknown. "--export=a=b" splits at the
        // first '=' and gives the value "a=b".
        const std::string name = word.substr(0, equals);
        const OptionRow* row = FindOption(name);
        if (row == nullptr) {
            result.error = "unknown option " + Quoted(name);
            return result;
        }
        // From here on, at is the word after the option, which may be its value.
        ++at;
        if (row->value[0] == '\0') {
            if (equals != std::string::npos) {
                result.error = "option " + Quoted(name) + " takes no value";
                return result;
            }
            TakeSwitch(options, row->option);
            // Help and version end the parsing at once: later words are not read and the
            // combinations are not checked, so "--help --nonsense" is no error.
            if (options.help || options.version) return result;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (at < words.size()) {
            // The next word is the value whatever it looks like: "-c -x" takes "-x" as the
            // commands.
            value = words[at++];
        } else {
            result.error = "option " + Quoted(name) + " needs a value (" + row->value + ")";
            return result;
        }
        // An empty message means that the value was taken.
        result.error = TakeValue(options, *row, value);
        if (!result.error.empty()) return result;
    }
    if (at < words.size()) {
        options.program = words[at];
        // Everything after the program is copied unread, even words that look like options: "-c G
        // app.exe -p" gives the program "app.exe" the argument "-p".
        options.arguments.assign(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
    }
    result.error = CheckCombination(options);
    return result;
}

// Draws one line per table row, so an option added to OptionTable appears here without further
// work.
std::string UsageText() {
    std::string text =
        "usage: stepwise.exe [options] [program [arguments...]]\r\n"
        "       stepwise.exe [options] -p PID\r\n"
        "Without a program the open dialog asks for one. Options come before the\r\n"
        "program; every word after the program is an argument of the program.\r\n"
        "options:\r\n";
    for (const OptionRow& row : OptionTable) {
        std::string names = row.shortName;
        if (row.longName[0] != '\0') {
            if (!names.empty()) names += ", ";
            names += row.longName;
        }
        if (row.value[0] != '\0') names += std::string(" ") + row.value;
        text += "  " + names;
        // Pads the names to 20 characters so that the descriptions line up: "--record FILE" has 13
        // and gets 7 blanks. Names of 20 or more get one blank, which also keeps the unsigned
        // subtraction from wrapping.
        text.append(names.size() < 20 ? 20 - names.size() : 1, ' ');
        text += row.description;
        text += "\r\n";
    }
    return text;
}

}  // namespace stepwise::cmdline
