// Command script files: read a line at a time, and appended to by the export.
#include <algorithm>
#include <string>
#include <string_view>
#include <strings.h>

#include "scripts/scripts.h"

namespace stepwise {

namespace {

constexpr char ScriptExtension[] = ".scp";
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

// A file is read in pieces of this size, a line at a time, whatever its size.
constexpr uint32_t ScriptReadSize = 65536;

}  // namespace

ScriptReader::~ScriptReader() {
    if (file_ != 0) platform_->CloseHandle(file_);
}

bool ScriptReader::Next(std::string& line) {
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

void ScriptReader::Take(std::string& line, std::string_view piece) {
    const std::size_t room = ScriptLineLimit - std::min(line.size(), ScriptLineLimit);
    if (piece.size() > room) tooLong_ = true;
    line.append(piece.substr(0, room));
}

bool ScriptReader::Refill() {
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

std::unique_ptr<ScriptReader> OpenScriptFile(TargetState& session, const char* name) {
    const Handle file = session.platform.OpenForReading(name);
    if (file == 0) {
        session.Print("%s", CouldNotOpenScript);
        return nullptr;
    }
    return std::make_unique<ScriptReader>(session.platform, file);
}

ScriptExport::ScriptExport(TargetState& session, const std::string& chosen) : session_(session) {
    const std::string name = WithScriptExtension(chosen);
    file_ = session.platform.OpenForAppending(name.c_str());
    if (file_ == 0) session.Print("%s", CouldNotCreateScript);
}

ScriptExport::~ScriptExport() {
    if (file_ != 0) session_.platform.CloseHandle(file_);
}

bool ScriptExport::Append(const std::string& text) {
    if (session_.platform.AppendToFile(file_, text.data(), static_cast<uint32_t>(text.size()))) {
        return true;
    }
    session_.Print("%s", CouldNotWrite);
    return false;
}

}  // namespace stepwise
