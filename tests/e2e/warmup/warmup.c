// Run once on a fresh Wine prefix before the scenarios: shows an open dialog titled
// "e2e warm-up", which the harness cancels, so that the first scenario does not meet Wine's
// services still starting. The exit code is the dialog's extended error: 0 after a cancel.
#include <windows.h>
#include <commdlg.h>

void Entry(void)
{
    char name[MAX_PATH];
    name[0] = 0;
    OPENFILENAMEA dialog;
    char* bytes = (char*)&dialog;
    for (unsigned i = 0; i < sizeof dialog; ++i) {
        bytes[i] = 0;
    }
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFilter = "All Files(*.*)\0*.*\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrTitle = "e2e warm-up";
    GetOpenFileNameA(&dialog);
    ExitProcess(CommDlgExtendedError());
}
