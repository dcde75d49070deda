#include "commands/commands.h"

namespace stepwise {

bool CommandState::AskYesNo(const char* text) {
    return !options.batch && platform.AskYesNo(text);
}

bool CommandState::ChooseFile(FileDialog dialog, const FileFilter& filter, char* name,
                              const char* batchFailure) {
    if (options.batch) {
        Print("%s", batchFailure);
        return false;
    }
    return dialog == FileDialog::Open ? platform.ShowOpenDialog(filter, name)
                                      : platform.ShowSaveDialog(filter, name);
}

}  // namespace stepwise
