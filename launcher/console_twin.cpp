// SPDX-License-Identifier: Zlib
// zobrit.com, the game's twin for the Windows console. cmd prefers a .com
// to an .exe of the same name, so "zobrit --help" typed in a console runs
// this: it starts zobrit.exe beside it with the same arguments and the
// console's own handles, waits for it and returns its status, as a console
// program does (cmd does not wait for a window program such as zobrit.exe).
#include <windows.h>

#include <cwchar>

namespace {

// The command line without the program's own name.
const wchar_t *arguments(const wchar_t *line) {
    if (*line == L'"') {
        line++;
        while (*line && *line != L'"') line++;
        if (*line) line++;
    } else {
        while (*line && *line != L' ' && *line != L'\t') line++;
    }
    return line;
}

}  // namespace

int wmain() {
    static wchar_t game[32768];
    const DWORD length = GetModuleFileNameW(nullptr, game, 32768 - 4);
    wchar_t *dot = length && length < 32768 - 4 ? wcsrchr(game, L'.') : nullptr;
    if (!dot) {
        fwprintf(stderr, L"error: zobrit.com cannot find its own file\n");
        return 1;
    }
    wcscpy(dot, L".exe");
    const wchar_t *rest = arguments(GetCommandLineW());
    static wchar_t command[32768 + 32768];
    if (_snwprintf(command, sizeof command / sizeof command[0], L"\"%ls\"%ls", game, rest) < 0) {
        fwprintf(stderr, L"error: the command line is too long\n");
        return 1;
    }
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(game, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
        fwprintf(stderr, L"error: %ls: cannot be started (Windows error %lu): unzip the whole game again\n", game,
                 GetLastError());
        return 1;
    }
    // Ctrl+C reaches the game too, which ends as if closed; this waits for that.
    SetConsoleCtrlHandler(nullptr, TRUE);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(status);
}
