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

void Session::Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    PrintV(format, arguments);
    va_end(arguments);
}

}  // namespace stepwise
