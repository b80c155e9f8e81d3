// SPDX-License-Identifier: Zlib
#include "launch_args.h"

#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <unistd.h>
#else
#error "no way to find the program's own folder on this system"
#endif

size_t launch_build_argv(const launch_choices &choices, char *scale_buffer, const char *argv[LAUNCH_MAX_ARGS]) {
    // Line 1 is "auto" (scale 0); no selection also means automatic.
    unsigned scale = choices.selected_line > 0 ? unsigned(choices.selected_line - 1) : 0;
    snprintf(scale_buffer, 32, "--scale=%u", scale);
    size_t n = 0;
    argv[n++] = "./zobrit.exe";
    argv[n++] = scale_buffer;
    argv[n++] = choices.mode_option;
    argv[n++] = choices.border_option;
    argv[n++] = choices.resizable_option;
    if (choices.whole_pixels) argv[n++] = "--integer";
    if (choices.keys_option && *choices.keys_option) argv[n++] = choices.keys_option;
    if (choices.mod_path && *choices.mod_path) argv[n++] = choices.mod_path;
    argv[n] = nullptr;
    return n;
}

namespace {
// In the order the field asks for them: the ways to move first.
constexpr const char *KEY_ACTIONS[LAUNCH_KEY_ACTIONS] = {"left", "right", "up", "down", "jump", "attack"};
}  // namespace

std::string launch_capture_prompt(const launch_key_capture &capture) {
    return capture.next < LAUNCH_KEY_ACTIONS ? std::string("press a key for ") + KEY_ACTIONS[capture.next] : "";
}

bool launch_capture_key(launch_key_capture *capture, const char *name) {
    if (capture->next >= LAUNCH_KEY_ACTIONS) return true;
    if (!name) return false;
    for (unsigned i = 0; i < capture->next; i++)
        if (capture->names[i] == name) return false;
    capture->names[capture->next++] = name;
    return capture->next == LAUNCH_KEY_ACTIONS;
}

std::string launch_keys_option(const launch_key_capture &capture) {
    std::string option = "--keys=";
    for (unsigned i = 0; i < LAUNCH_KEY_ACTIONS; i++)
        option += std::string(i ? "," : "") + KEY_ACTIONS[i] + ":" + capture.names[i];
    return option;
}

std::string launch_command_line(const char *const *argv) {
    std::string line;
    for (size_t i = 0; argv[i]; i++) {
        const char *arg = argv[i];
        if (i) line += ' ';
        if (*arg && !strpbrk(arg, " \t\n\v\"")) {
            line += arg;
            continue;
        }
        line += '"';
        size_t backslashes = 0;
        for (const char *c = arg;; c++) {
            if (*c == '\\') {
                backslashes++;
                continue;
            }
            // Backslashes stand for themselves unless a quote follows: then
            // they are doubled, the closing quote included.
            if (*c == '"' || !*c) line.append(backslashes, '\\');
            line.append(backslashes, '\\');
            backslashes = 0;
            if (!*c) break;
            if (*c == '"') line += '\\';
            line += *c;
        }
        line += '"';
    }
    return line;
}

#if defined(_WIN32)
// The game beside the launcher first: a zobrit.exe that merely lies in the
// folder the launcher was started from (Downloads, say) is not the game.
// The current folder only when the launcher has none beside it.
void launch_game_path(char *path, size_t size) {
    snprintf(path, size, "%s", "./zobrit.exe");
    wchar_t self[32768];
    const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
    if (!length || length >= 32768) return;
    wchar_t *slash = wcsrchr(self, L'\\');
    if (!slash || size_t(slash - self) + sizeof "zobrit.exe" >= 32768) return;
    wcscpy(slash + 1, L"zobrit.exe");
    if (GetFileAttributesW(self) == INVALID_FILE_ATTRIBUTES) return;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, self, -1, path, int(size), nullptr, nullptr);
    if (bytes <= 0) snprintf(path, size, "%s", "./zobrit.exe");
}
#else  // Linux: the program's own file is /proc/self/exe
void launch_game_path(char *path, size_t size) {
    snprintf(path, size, "%s", "./zobrit.exe");
    if (access("./zobrit.exe", F_OK) == 0) return;
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    self[length] = '\0';
    char *slash = strrchr(self, '/');
    if (!slash) return;
    slash[1] = '\0';
    if (strlen(self) + sizeof "zobrit.exe" > size) return;
    snprintf(path, size, "%szobrit.exe", self);
    if (access(path, F_OK) == 0) return;
    // Installed, the game is the command "zobrit" beside the launcher.
    snprintf(path, size, "%szobrit", self);
    if (access(path, F_OK) != 0) snprintf(path, size, "%s", "./zobrit.exe");  // none: the start names it as missing
}
#endif
