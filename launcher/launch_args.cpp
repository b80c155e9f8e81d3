// SPDX-License-Identifier: Zlib
#include "launch_args.h"

#include "util.h"
#include "zip.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <unistd.h>
#else
#error "no way to find the program's own folder on this system"
#endif

// Turns the choices made in the settings window into what starts the game, and answers the
// questions the window asks before that. The launchers first find the game's path, derive the
// default pack from it and list that pack's levels; a key capture is then filled one key at a time
// and becomes a single option. On launch the choices become a null-terminated argv, which goes to
// execve as it is or is first joined into one quoted string for CreateProcessW. No function keeps
// state between calls: buffers and the capture belong to the caller.
size_t launch_build_argv(const launch_choices &choices, char *scale_buffer, const char *argv[LAUNCH_MAX_ARGS],
                         char *volume_buffer) {
    // Line 1 is "auto" (scale 0); no selection also means automatic.
    unsigned scale = choices.selected_line > 0 ? unsigned(choices.selected_line - 1) : 0;
    snprintf(scale_buffer, 32, "--scale=%u", scale);
    size_t n = 0;
    argv[n++] = "./zobrit.exe";
    // argv keeps pointers, not copies, so both buffers and the strings in choices must outlive its
    // use.
    argv[n++] = scale_buffer;
    argv[n++] = choices.mode_option;
    argv[n++] = choices.border_option;
    argv[n++] = choices.resizable_option;
    if (choices.whole_pixels) argv[n++] = "--integer";
    if (choices.keys_option && *choices.keys_option) argv[n++] = choices.keys_option;
    if (choices.level_option && *choices.level_option) argv[n++] = choices.level_option;
    // Two options in one buffer, each ended by its own NUL.
    char *volume = volume_buffer;
    const int volumes[2] = {choices.music_volume, choices.effects_volume};
    const char *names[2] = {"music", "effects"};
    for (int i = 0; i < 2; i++) {
        // A skipped volume takes no room in the buffer. With both present, "--music-volume=100"
        // takes 19 bytes with its NUL and "--effects-volume=100" 21, so 40 of the 64 are used.
        if (volumes[i] == LAUNCH_DEFAULT_VOLUME || volumes[i] < 0 || volumes[i] > 100) continue;
        const int length = snprintf(volume, 32, "--%s-volume=%d", names[i], volumes[i]);
        argv[n++] = volume;
        volume += length + 1;
    }
    if (choices.mod_path && *choices.mod_path) argv[n++] = choices.mod_path;
    // With every option present this is index 11, the last of the LAUNCH_MAX_ARGS entries; another
    // option needs a larger limit.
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
    // A refused key leaves next alone, so the prompt asks for the same action again: after A for
    // left, a second A still asks for right.
    for (unsigned i = 0; i < capture->next; i++)
        if (capture->names[i] == name) return false;
    capture->names[capture->next++] = name;
    return capture->next == LAUNCH_KEY_ACTIONS;
}

// Expects a full capture, since all the names are read whatever next says. Both launchers cut the
// first 7 characters off the result to show it, so the prefix must keep its length.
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

std::vector<std::string> launch_pack_levels(const char *pack) {
    // Larger than this is no pack a player chooses from a list.
    constexpr int64_t MAX_LISTED_PACK = int64_t(512) << 20;
    std::vector<std::string> levels;
    std::unique_ptr<FILE, decltype(&fclose)> file(util_fopen(pack, "rb"), &fclose);
    // The size is checked before loading, so a huge file is turned down without being read into
    // memory.
    if (!file || util_fseek(file.get(), 0, SEEK_END) != 0 || util_ftell(file.get()) > MAX_LISTED_PACK) return levels;
    size_t size = 0;
    std::unique_ptr<void, decltype(&free)> data(util_loadFile(file.get(), &size), &free);
    int error = 0;
    // The entries point into data, which must stay alive while they are read; the names returned
    // are copies.
    std::unique_ptr<zip_index_block, decltype(&free)> index(data ? zip_index(data.get(), size, &error) : nullptr, &free);
    if (!index) return levels;
    for (uint64_t i = 0; i < index->count; i++) {
        const std::string name(index->entries[i].name, size_t(index->entries[i].name_length));
        // A member named just ".map" is left out, as its level name would be empty; "cave.map"
        // gives "cave".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".map") == 0) levels.push_back(name.substr(0, name.size() - 4));
    }
    return levels;
}

#if defined(_WIN32)
std::string launch_default_pack(const char *game_path) {
    const char *slash = strrchr(game_path, '\\');
    if (!slash) slash = strrchr(game_path, '/');
    // The separator stays in the folder part, so "./zobrit.exe" gives "./assets.res".
    const std::string pack = (slash ? std::string(game_path, size_t(slash - game_path + 1)) : std::string()) + "assets.res";
    return GetFileAttributesW(util_wide(pack.c_str()).c_str()) == INVALID_FILE_ATTRIBUTES ? std::string() : pack;
}

// The game beside the launcher first: a zobrit.exe that merely lies in the
// folder the launcher was started from (Downloads, say) is not the game.
// The current folder only when the launcher has none beside it.
void launch_game_path(char *path, size_t size) {
    // Written first so that each early return below leaves a usable path.
    snprintf(path, size, "%s", "./zobrit.exe");
    wchar_t self[32768];
    // A result equal to the buffer's size means the path was cut short.
    const DWORD length = GetModuleFileNameW(nullptr, self, 32768);
    if (!length || length >= 32768) return;
    wchar_t *slash = wcsrchr(self, L'\\');
    if (!slash || size_t(slash - self) + sizeof "zobrit.exe" >= 32768) return;
    wcscpy(slash + 1, L"zobrit.exe");
    if (GetFileAttributesW(self) == INVALID_FILE_ATTRIBUTES) return;
    // A path too long for the caller's buffer makes this return 0, so the fallback is written
    // again.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, self, -1, path, int(size), nullptr, nullptr);
    if (bytes <= 0) snprintf(path, size, "%s", "./zobrit.exe");
}
#else  // Linux: the program's own file is /proc/self/exe
std::string launch_default_pack(const char *game_path) {
    // Links are resolved first, so the pack is sought beside the real file and not beside a link
    // to it.
    std::unique_ptr<char, decltype(&free)> real(realpath(game_path, nullptr), &free);
    if (!real) return {};
    const std::string folder(real.get(), size_t(strrchr(real.get(), '/') - real.get() + 1));
    // The first hit wins. For a game in /usr/games/ the second place is
    // /usr/share/games/zobrit/assets.res.
    for (const std::string &pack : {folder + "assets.res", folder + "../share/games/zobrit/assets.res"})
        if (access(pack.c_str(), F_OK) == 0) return pack;
    return {};
}

void launch_game_path(char *path, size_t size) {
    snprintf(path, size, "%s", "./zobrit.exe");
    if (access("./zobrit.exe", F_OK) == 0) return;
    char self[4096];
    // readlink adds no NUL, so one byte is kept back for it.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    self[length] = '\0';
    char *slash = strrchr(self, '/');
    if (!slash) return;
    slash[1] = '\0';
    // sizeof counts the NUL, so this also leaves room for the shorter "zobrit" tried below.
    if (strlen(self) + sizeof "zobrit.exe" > size) return;
    snprintf(path, size, "%szobrit.exe", self);
    if (access(path, F_OK) == 0) return;
    // Installed, the game is the command "zobrit" beside the launcher.
    snprintf(path, size, "%szobrit", self);
    if (access(path, F_OK) != 0) snprintf(path, size, "%s", "./zobrit.exe");  // none: the start names it as missing
}
#endif
