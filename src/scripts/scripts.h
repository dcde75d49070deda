// Command script files: the lines of a script read one at a time from a file or a text, and the
// file the command history is exported to. Choosing a file and running the lines are the
// command layer's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "target/target.h"

namespace stepwise {

// The lines of the script being run, taken from its front one at a time: a file read as a
// stream, or the commands of -c.
class ScriptLines {
  public:
    virtual ~ScriptLines() = default;
    // The next line, without its LF (a CR before it stays); false at the end of the script.
    virtual bool Next(std::string& line) = 0;
};

// The dialogs of LS and ES show script files; their messages when a file cannot be opened or
// created.
constexpr char ScriptFilterPairs[] = "script Files(*.scp)\0*.scp\0";
constexpr FileFilter ScriptFilter{ScriptFilterPairs, sizeof ScriptFilterPairs};
constexpr char CouldNotOpenScript[] = "Could not open file.\r\n";
constexpr char CouldNotCreateScript[] = "Could not create file.\r\n";

// A script line holds at most this many characters: a longer one (a file of one line of a
// gigabyte) is not run.
constexpr std::size_t ScriptLineLimit = 65536;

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
    ~ScriptReader() override;
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    bool Next(std::string& line) override;

    uint32_t LineNumber() const { return lineNumber_; }
    bool LineTooLong() const { return tooLong_; }
    bool ReadFailed() const { return readFailed_; }

  private:
    void Take(std::string& line, std::string_view piece);
    // The next piece of the file; false at its end or when it cannot be read.
    bool Refill();

    Platform* platform_ = nullptr;
    Handle file_ = 0;
    std::string buffer_;
    std::string_view rest_;
    bool ended_ = false;
    bool tooLong_ = false;
    bool readFailed_ = false;
    uint32_t lineNumber_ = 0;
};

// The script file's reader; none after "Could not open file." when it cannot be opened.
std::unique_ptr<ScriptReader> OpenScriptFile(TargetState& session, const char* name);

// The file a history is exported to: the name with ".scp" added when it has not got it, opened
// for appending ("Could not create file." when it cannot be), closed at the end of the scope.
class ScriptExport {
  public:
    ScriptExport(TargetState& session, const std::string& chosen);
    ~ScriptExport();
    ScriptExport(const ScriptExport&) = delete;
    ScriptExport& operator=(const ScriptExport&) = delete;

    bool IsOpen() const { return file_ != 0; }
    // Appends the text; a write that fails is reported ("Could not write file.") and gives
    // false.
    bool Append(const std::string& text);

  private:
    TargetState& session_;
    Handle file_ = 0;
};

}  // namespace stepwise
