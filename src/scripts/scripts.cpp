// Command scripts: LS runs the commands of a script file as if typed at the prompt, ES appends
// the command history to one.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "commands/commands.h"
#include "editing/editing.h"
#include "scripts/scripts.h"
#include "views/views.h"

namespace stepwise {

namespace {

constexpr char ScriptFilterPairs[] = "script Files(*.scp)\0*.scp\0";
constexpr FileFilter ScriptFilter{ScriptFilterPairs, sizeof ScriptFilterPairs};
constexpr char ScriptExtension[] = ".scp";
constexpr char CouldNotOpen[] = "Could not open file.\r\n";
constexpr char CouldNotCreate[] = "Could not create file.\r\n";
constexpr char CouldNotWrite[] = "Could not write file.\r\n";

// Appends ".scp" unless the name ends in it (in any case), as long as the name then still fits a
// file-name buffer.
std::string WithScriptExtension(std::string name) {
    const std::size_t extension = sizeof ScriptExtension - 1;
    if (name.size() >= extension &&
        strcasecmp(name.c_str() + name.size() - extension, ScriptExtension) == 0) {
        return name;
    }
    if (name.size() + extension < FileNameSize) name += ScriptExtension;
    return name;
}

// A script line holds at most this many characters: a longer one (a file of one line of a
// gigabyte) is not run.
constexpr std::size_t ScriptLineLimit = 65536;
// A file is read in pieces of this size, a line at a time, whatever its size.
constexpr uint32_t ScriptReadSize = 65536;

// The lines of a script file or of a text, in order. A line ends at its LF; the text ends at the
// first zero byte, as a zero-terminated buffer of the file would. A line longer than the limit
// keeps its first characters and is marked too long; the rest of it, up to its LF, is read and
// dropped, so that it stays one line.
class ScriptReader final : public ScriptLines {
  public:
    // The commands of -c, or the text of a test.
    explicit ScriptReader(std::string_view text) : rest_(text) {}
    // A file opened for reading, which the reader closes.
    ScriptReader(Platform& platform, Handle file) : platform_(&platform), file_(file) {}
    ~ScriptReader() override {
        if (file_ != 0) platform_->CloseHandle(file_);
    }
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    bool Next(std::string& line) override {
        line.clear();
        tooLong_ = false;
        bool took = false;
        while (!ended_ && (!rest_.empty() || Refill())) {
            const std::size_t end = std::min(rest_.find_first_of(std::string_view("\n\0", 2)),
                                             rest_.size());
            Take(line, rest_.substr(0, end));
            took = true;
            if (end == rest_.size()) {
                rest_ = {};
                continue;
            }
            ended_ = rest_[end] == '\0';
            rest_.remove_prefix(end + 1);
            if (!ended_) break;
        }
        if (readFailed_ || !took) return false;  // a line cut by a read error is not run
        ++lineNumber_;
        return true;
    }

    uint32_t LineNumber() const { return lineNumber_; }
    bool LineTooLong() const { return tooLong_; }
    bool ReadFailed() const { return readFailed_; }

  private:
    void Take(std::string& line, std::string_view piece) {
        const std::size_t room = ScriptLineLimit - std::min(line.size(), ScriptLineLimit);
        if (piece.size() > room) tooLong_ = true;
        line.append(piece.substr(0, room));
    }

    // The next piece of the file; false at its end or when it cannot be read.
    bool Refill() {
        if (file_ == 0) return false;
        buffer_.resize(ScriptReadSize);
        uint32_t done = 0;
        if (!platform_->ReadFromFile(file_, buffer_.data(), ScriptReadSize, done)) {
            readFailed_ = true;
            done = 0;
        }
        if (done == 0) {
            ended_ = true;
            return false;
        }
        rest_ = std::string_view(buffer_.data(), done);
        return true;
    }

    Platform* platform_ = nullptr;
    Handle file_ = 0;
    std::string buffer_;
    std::string_view rest_;
    bool ended_ = false;
    bool tooLong_ = false;
    bool readFailed_ = false;
    uint32_t lineNumber_ = 0;
};

enum class LineResult { Next, Resumed, Failed };

// Runs one line of a script: the next line, the debuggee resumed (the command's request kept),
// or a line that cannot be parsed (loading ends).
LineResult RunScriptLine(Session& session, const std::string& line, ResumeRequest& request) {
    if (!line.empty() && line[0] == ';') return LineResult::Next;  // a comment
    // The parser stops at a CR or at the end of its text, so a line's end is not part of its
    // last word, whether the line ends in CR LF or in a bare LF.
    CommandRecord record{};
    if (ParseCommandLine(session, line.c_str(), &record) == 0) return LineResult::Failed;
    if (record.slot[0][0] == '\0') return LineResult::Next;
    request = ExecuteCommand(session, record, line);
    return request.Resumes() ? LineResult::Resumed : LineResult::Next;
}

// Runs the lines of the reader as LS runs them; they are taken from its front as they run, so
// that a command that reads lines of its own (A) takes the ones after it. A line that cannot be
// parsed or run ends the script with the place where it stands: "line N of FILE" for a file,
// "command N of -c" for the commands of the command line.
ResumeRequest RunScriptLines(Session& session, ScriptReader& reader, const char* unit,
                             std::string_view name) {
    ScriptLines* const outer = session.scriptLines;
    session.scriptLines = &reader;
    LineResult ran = LineResult::Next;
    ResumeRequest request = Stay;
    uint32_t number = 0;  // of the line that ends the script
    std::string line;
    while (ran == LineResult::Next && reader.Next(line)) {
        if (reader.LineTooLong()) {
            session.Print("Script line longer than %u characters!\r\n",
                          static_cast<unsigned>(ScriptLineLimit));
            ran = LineResult::Failed;
        } else {
            ran = RunScriptLine(session, line, request);
        }
        number = reader.LineNumber();
    }
    if (ran == LineResult::Next && reader.ReadFailed()) {
        session.Print("Could not read file.\r\n");
        ran = LineResult::Failed;
        number = reader.LineNumber() + 1;
    }
    session.scriptLines = outer;
    if (ran == LineResult::Failed) {
        session.Print("The script ends at %s %u of %.*s.\r\n", unit, number,
                      static_cast<int>(name.size()), name.data());
    }
    return ran == LineResult::Resumed ? request : Stay;
}

// A command whose line does not fit its four slots is written as it was typed: one that reads
// its line as a whole, one with a word longer than a slot (an address expression), and R with
// assignments past the fourth word (R reads every word of its line).
bool WrittenAsTyped(const HistoryEntry& command) {
    const CommandEntry* row = FindCommandRow(SlotText(command.slot[0]));
    if (row != nullptr && row->words == LineWords::WholeLine) return true;
    if (row != nullptr && row->handler == ShowRegisters && command.slot[4][0] != '\0' &&
        HasAssignments(LineFromWord(command.line, command, 1))) {
        return true;
    }
    std::string_view line(command.line);
    line = line.substr(0, line.find('\r'));
    std::size_t wordLength = 0;
    for (const char c : line) {
        wordLength = c == ' ' ? 0 : wordLength + 1;
        if (wordLength > CommandSlotSize) return true;
    }
    return false;
}

}  // namespace

ResumeRequest LoadScript(Session& session, CommandRecord*) {
    char name[FileNameSize] = {};
    if (!session.ChooseFile(Session::FileDialog::Open, ScriptFilter, name, CouldNotOpen)) {
        return Stay;
    }
    return RunScriptFile(session, name);
}

ResumeRequest RunScriptFile(Session& session, const char* name) {
    const Handle file = session.platform.OpenForReading(name);
    if (file == 0) {
        session.Print("%s", CouldNotOpen);
        return Stay;
    }
    ScriptReader reader(session.platform, file);
    return RunScriptLines(session, reader, "line", name);
}

ResumeRequest RunScriptText(Session& session, std::string_view text, std::string_view name) {
    ScriptReader reader(text);
    return RunScriptLines(session, reader, "command", name);
}

ResumeRequest ExportScript(Session& session, CommandRecord*) {
    char name[FileNameSize] = {};
    if (!session.ChooseFile(Session::FileDialog::Save, ScriptFilter, name, CouldNotCreate)) {
        return Stay;
    }
    ExportScriptTo(session, name);
    return Stay;
}

void ExportScriptTo(Session& session, const std::string& chosen) {
    const std::string name = WithScriptExtension(chosen);
    const Handle file = session.platform.OpenForAppending(name.c_str());
    if (file == 0) {
        session.Print("%s", CouldNotCreate);
        return;
    }
    for (const HistoryEntry& command : session.commandHistory) {
        std::string text;
        if (WrittenAsTyped(command)) {
            text = LineFromWord(command.line, command, 0) + "\r\n";
        } else {
            char line[4 * CommandSlotSize + 8];
            const int length = std::snprintf(line, sizeof line, "%.20s %.20s %.20s %.20s\r\n",
                                             command.slot[0], command.slot[1], command.slot[2],
                                             command.slot[3]);
            text.assign(line, static_cast<std::size_t>(length));
        }
        // The lines a command read after its own (A), and the empty line that ended them.
        for (const std::string& input : command.inputLines) text += input + "\r\n";
        if (!command.inputLines.empty()) text += "\r\n";
        // The first write that fails is reported and ends the export.
        if (!session.platform.AppendToFile(file, text.data(),
                                           static_cast<uint32_t>(text.size()))) {
            session.Print("%s", CouldNotWrite);
            session.fileWriteFailed = true;
            break;
        }
    }
    session.platform.CloseHandle(file);
}

}  // namespace stepwise
