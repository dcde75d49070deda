/*
 * Carries the session's console output, dialogs and thread list, and recovers the full text of
 * command words that a 20-byte slot cuts short. Formatted output ends in one Write call per
 * message, and batch mode answers dialogs without reaching the platform. The current thread is
 * held as an id and a handle, which SelectThread sets together and CurrentThread turns back into a
 * record. The word functions trust the typed line only when its first word matches the record's
 * command slot; otherwise they fall back on the slots.
 */
#include "session/session.h"

#include <algorithm>
#include <cstdio>

namespace stepwise {

void Session::PrintV(const char* format, va_list arguments) {
    char buffer[1024];
    // Formatting uses up a va_list, so the first pass works on a copy and leaves the original for
    // a second pass.
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0) return;
    // The length excludes the terminating zero: 1023 characters still fit in the buffer, 1024 take
    // the heap path.
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        Write(buffer, static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, arguments);
    Write(large.data(), static_cast<std::size_t>(length));
}

bool Session::AskYesNo(const char* text) {
    return !options.batch && platform.AskYesNo(text);
}

bool Session::ChooseFile(FileDialog dialog, const FileFilter& filter, char* name,
                         const char* batchFailure) {
    if (options.batch) {
        Print("%s", batchFailure);
        return false;
    }
    return dialog == FileDialog::Open ? platform.ShowOpenDialog(filter, name)
                                      : platform.ShowSaveDialog(filter, name);
}

ThreadRecord* Session::FindThread(uint32_t id) {
    for (ThreadRecord& thread : threads) {
        if (thread.id == id) return &thread;
    }
    return nullptr;
}

ThreadRecord& Session::AddThread(uint32_t id, Handle handle) {
    if (ThreadRecord* known = FindThread(id)) return *known;
    // The list keeps its elements in place, so references to other records survive this insertion.
    ThreadRecord& added = threads.emplace_back();
    added.id = id;
    added.handle = handle;
    return added;
}

void Session::SelectThread(ThreadRecord& thread) {
    currentThreadId = thread.id;
    threadHandle = thread.handle;
}

ThreadRecord& Session::CurrentThread() {
    if (ThreadRecord* current = FindThread(currentThreadId)) return *current;
    return AddThread(currentThreadId, threadHandle);
}

void Session::Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    PrintV(format, arguments);
    va_end(arguments);
}

}  // namespace stepwise

namespace stepwise {

namespace {

// The words of a line as the command reader splits it: runs of characters up to a blank, a CR
// or the end.
struct LineWord {
    std::size_t start;
    std::size_t end;
};

// Counts words from 0 and returns offsets, end exclusive: in "BP 401000", k = 1 gives start 3 and
// end 9. Only the tail from the CR is cut, so the offsets also hold in the caller's uncut line.
bool FindLineWord(std::string_view line, int k, LineWord& found) {
    const std::size_t cr = line.find('\r');
    if (cr != std::string_view::npos) line = line.substr(0, cr);
    std::size_t at = 0;
    for (int index = 0;; ++index) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) return false;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (index == k) {
            found = {at, end};
            return true;
        }
        at = end;
    }
}

// The line being executed is the record's when its first word begins with the record's command
// word.
bool LineIsRecords(std::string_view line, const CommandRecord& record) {
    LineWord first{};
    if (!FindLineWord(line, 0, first)) return false;
    const std::string_view word = line.substr(first.start, first.end - first.start);
    const std::string_view slot = SlotText(record.slot[0]);
    return !slot.empty() && word.substr(0, slot.size()) == slot;
}

}  // namespace

// The view points into the record or into session.commandLine, so it lasts only as long as that
// text is unchanged. k indexes the slots unchecked and must be 0 to 6.
std::string_view ParameterWord(const Session& session, const CommandRecord& record, int k) {
    const std::string_view slot = SlotText(record.slot[k]);
    // A slot with fewer than 20 characters holds its whole word, so the line is consulted only for
    // a full one.
    if (slot.size() < CommandSlotSize || !LineIsRecords(session.commandLine, record)) return slot;
    LineWord found{};
    if (!FindLineWord(session.commandLine, k, found)) return slot;
    const std::string_view word =
        std::string_view(session.commandLine).substr(found.start, found.end - found.start);
    return word.substr(0, slot.size()) == slot ? word : slot;
}

std::string LineFromWord(const Session& session, const CommandRecord& record, int k) {
    return LineFromWord(session.commandLine, record, k);
}

std::string LineFromWord(std::string_view line, const CommandRecord& record, int k) {
    std::string text;
    LineWord found{};
    const bool known = LineIsRecords(line, record);
    // A matching line with no k-th word gives an empty text; the slots are not used then.
    if (known && FindLineWord(line, k, found)) {
        line = line.substr(0, line.find('\r'));
        text = line.substr(found.start);
    } else if (!known) {
        for (int slot = k; slot < CommandSlotCount; ++slot) {
            const std::string_view word = SlotText(record.slot[slot]);
            // The first empty slot ends the words, so no blanks are added for unused slots.
            if (word.empty()) break;
            if (!text.empty()) text += ' ';
            text += word;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace stepwise
