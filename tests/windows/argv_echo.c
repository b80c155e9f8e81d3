/* SPDX-License-Identifier: Zlib
 * Stands in for zobrit.exe in the launcher's test: writes the arguments it
 * was given, one a line in UTF-8, to argv.txt in its folder, then whether
 * it was started with a console or output handles. */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

int main(void) {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    while (length && path[length - 1] != L'\\') length--;
    wcscpy(path + length, L"argv.txt");
    FILE *out = _wfopen(path, L"wb");
    if (!out) return 2;
    for (int i = 0; i < argc; i++) {
        char line[4096];
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, line, sizeof line, NULL, NULL);
        fprintf(out, "%s\n", line);
    }
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    fprintf(out, "stderr %s\n", err && err != INVALID_HANDLE_VALUE && GetFileType(err) != FILE_TYPE_UNKNOWN ? "usable" : "none");
    fprintf(out, "console %s\n", AttachConsole(ATTACH_PARENT_PROCESS) ? "attached" : "none");
    fclose(out);
    return 7;
}
