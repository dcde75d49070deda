#include "session/session.h"

#include <cstdio>

namespace stepwise {

void Session::PrintV(const char* format, va_list arguments) {
    char buffer[1024];
    va_list copy;
    va_copy(copy, arguments);
    int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0) return;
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
