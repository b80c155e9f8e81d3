// SPDX-License-Identifier: Zlib
#include "launch_args.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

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
    if (choices.mod_path && *choices.mod_path) argv[n++] = choices.mod_path;
    argv[n] = nullptr;
    return n;
}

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
    if (access(path, F_OK) != 0) snprintf(path, size, "%s", "./zobrit.exe");  // none: fails as before
}
