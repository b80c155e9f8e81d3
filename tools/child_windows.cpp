// SPDX-License-Identifier: Zlib
#include "child.h"

#include "launch_args.h"
#include "files.h"
#include "util.h"

#include <windows.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// Windows runs the console handler on a thread of its own, so this is written and read with
// interlocked calls.
volatile LONG stop_asked;

BOOL WINAPI note_stop(DWORD) {
    InterlockedExchange(&stop_asked, 1);
    return TRUE;  // handled: this program stays to wait for the game
}

bool runnable(const fs::path &path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

BOOL CALLBACK close_window_of(HWND window, LPARAM process) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Posted, not sent, so a game that is slow to answer cannot hold this program up. Windows that
    // are not visible are passed over.
    if (owner == DWORD(process) && IsWindowVisible(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    // TRUE keeps the enumeration going, so each visible top-level window of the process gets its
    // WM_CLOSE.
    return TRUE;
}

}  // namespace

fs::path child_find(const char *name) {
    const std::wstring file = util_wide(name) + L".exe";
    // Static because 32768 wide characters are 64 KiB, a lot for the stack; two threads must
    // therefore not search at once.
    static wchar_t self[32768];
    const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
    // A length of 0 is a failure and one equal to the buffer's size a path cut short; both go on
    // to PATH.
    if (length && length < 32768) {
        const fs::path beside = fs::path(self).parent_path() / file;
        if (runnable(beside)) return beside;
    }
    const wchar_t *path = _wgetenv(L"PATH");
    for (std::wstring rest = path ? path : L""; !rest.empty();) {
        const size_t semicolon = rest.find(L';');
        const std::wstring folder = rest.substr(0, semicolon);
        rest = semicolon == std::wstring::npos ? L"" : rest.substr(semicolon + 1);
        if (!folder.empty() && runnable(fs::path(folder) / file)) return fs::path(folder) / file;
    }
    return {};
}

int child_start(const fs::path &program, const std::vector<std::string> &args, child *c) {
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // CreateProcessW takes one command line instead of an array and may write into it, so it needs
    // this modifiable copy.
    std::wstring command = util_wide(launch_command_line(argv.data()).c_str());
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (command.empty() || !CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                           &start, &process)) {
        util_say("error: %s: cannot be started (Windows error %lu)\n", files_text(program).c_str(), GetLastError());
        return 1;
    }
    // Nothing here uses the thread handle. The process handle stays open, owned by c, until
    // child_ended closes it.
    CloseHandle(process.hThread);
    c->handle = intptr_t(process.hProcess);
    return 0;
}

bool child_ended(child *c, bool wait, int *status) {
    const HANDLE process = HANDLE(c->handle);
    // A timeout of 0 only looks. On false, *status is untouched and the handle stays open for the
    // next call.
    if (WaitForSingleObject(process, wait ? INFINITE : 0) != WAIT_OBJECT_0) return false;
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // The closed handle must not be used again; with 0 here, child_stop finds no process id and
    // does nothing.
    c->handle = 0;
    *status = int(code);
    return true;
}

void child_stop(const child &c) {
    // Windows are matched by their owner's process id, so the handle is turned into one first.
    const DWORD id = GetProcessId(HANDLE(c.handle));
    if (id) EnumWindows(close_window_of, LPARAM(id));
}

void child_catch_stops() { SetConsoleCtrlHandler(note_stop, TRUE); }

// Swapping 0 for 0 changes nothing; it is an atomic read of the flag.
bool child_stop_asked() { return InterlockedCompareExchange(&stop_asked, 0, 0) != 0; }
