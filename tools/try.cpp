// SPDX-License-Identifier: Zlib
// zobrit-try: plays the Tiled map being edited. The map's folder is packed
// into a temporary mod and the game starts on its default pack plus that
// mod, on the map's level. With --watch it stays beside the game: each time
// a file of the folder is saved, the mod is built again, and the game, which
// watches its packs, enters the level again with the player where they stand.
#include "child.h"
#include "files.h"
#include "util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char usage[] =
    "usage: zobrit-try [--watch] MAP [X,Y] [GAME OPTION...]\n"
    "Packs the folder of MAP (a Tiled map) into a temporary mod and plays it over\n"
    "the game's own pack, on the map's level (its file name without the\n"
    "extension), the player at pixel X,Y when given. With --watch, each time a\n"
    "file of the folder is saved the mod is built again and the game enters the\n"
    "level again, the player where they stand; a build that fails says why and\n"
    "the game plays on as it was. In Tiled: File > Commands > Edit Commands, a\n"
    "command with the executable zobrit-try and the arguments --watch %mapfile.\n"
    "Other options (--scale=3, --hud, ...) go to the game.\n";

constexpr auto POLL = std::chrono::milliseconds(50);
constexpr auto LOOK_EVERY = std::chrono::milliseconds(250);
// A folder of more files than this is no map's folder: the rest go unwatched.
constexpr size_t MAX_WATCHED_FILES = 20000;

struct folder_file {
    fs::path path;
    fs::file_time_type written;
    uintmax_t size;
    bool operator==(const folder_file &) const = default;
};

// The files under folder as they are now, in a stable order.
std::vector<folder_file> folder_files(const fs::path &folder) {
    std::vector<folder_file> files;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
    for (; !error && it != end && files.size() < MAX_WATCHED_FILES; it.increment(error)) {
        std::error_code e;
        if (!it->is_regular_file(e)) continue;
        folder_file f = {it->path(), it->last_write_time(e), it->file_size(e)};
        if (!e) files.push_back(std::move(f));
    }
    std::sort(files.begin(), files.end(), [](const folder_file &a, const folder_file &b) { return a.path < b.path; });
    return files;
}

// A new folder of this run's own under the system's temporary folder.
fs::path make_temporary_folder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return {};
    std::random_device random;
    for (int tries = 0; tries < 100; tries++) {
        char name[32];
        snprintf(name, sizeof name, "zobrit-try-%08x", unsigned(random()));
        if (fs::create_directory(base / name, error)) return base / name;
    }
    return {};
}

// Runs a program to its end: its exit status, 1 when it cannot be started.
int run(const fs::path &program, const std::vector<std::string> &args) {
    child c;
    if (child_start(program, args, &c)) return 1;
    int status = 1;
    child_ended(&c, true, &status);
    return status;
}

// Packs folder into mod: built beside it, then put in its place, so the
// game never reads a pack half-written. 0 ok; 1 with the lines said.
int build_mod(const fs::path &pack_tool, const fs::path &folder, const fs::path &mod) {
    const fs::path next = mod.string() + ".next";
    if (run(pack_tool, {"zobrit-pack", files_text(next), files_text(folder)})) return 1;
    std::error_code error;
    // Windows refuses while the game has the old pack open: only for a moment.
    for (int tries = 0; tries < 40; tries++) {
        fs::rename(next, mod, error);
        if (!error) return 0;
        std::this_thread::sleep_for(POLL);
    }
    util_say("error: %s: %s\n", files_text(mod).c_str(), error.message().c_str());
    return 1;
}

// The game's own pack: beside the game's real file, else where Debian puts
// a game's data (../share/games/zobrit from it). Empty when neither is.
fs::path game_pack(const fs::path &game) {
    std::error_code error;
    const fs::path folder = fs::canonical(game, error).parent_path();
    if (error) return {};
    for (const fs::path &candidate : {folder / "assets.res", folder / ".." / "share" / "games" / "zobrit" / "assets.res"})
        if (fs::is_regular_file(candidate, error)) return candidate;
    return {};
}

// Plays until the game ends; with watch, rebuilds the mod whenever the
// folder's files change and then stay the same for one look.
int play(child game, bool watch, const fs::path &pack_tool, const fs::path &map, const fs::path &mod) {
    const fs::path folder = map.parent_path();
    std::vector<folder_file> built = watch ? folder_files(folder) : std::vector<folder_file>{}, seen = built;
    auto next_look = std::chrono::steady_clock::now() + LOOK_EVERY;
    bool stop_passed = false;
    for (;;) {
        int status = 1;
        if (child_ended(&game, false, &status)) return status;
        if (child_stop_asked() && !stop_passed) {
            child_stop(game);
            stop_passed = true;
        }
        if (watch && !stop_passed && std::chrono::steady_clock::now() >= next_look) {
            next_look = std::chrono::steady_clock::now() + LOOK_EVERY;
            std::vector<folder_file> now = folder_files(folder);
            if (now != built && now == seen) {
                built = now;
                if (build_mod(pack_tool, folder, mod) == 0)
                    util_say("info: %s: built again\n", files_text(map).c_str());
                else
                    util_say("warn: %s: not built again: the game plays on as it was\n", files_text(map).c_str());
            }
            seen = std::move(now);
        }
        std::this_thread::sleep_for(POLL);
    }
}

}  // namespace

int main(int argc, char **argv) {
    bool watch = false;
    const char *map_arg = nullptr, *at = nullptr;
    std::vector<std::string> game_options;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const bool number = a[0] == '-' && a[1] >= '0' && a[1] <= '9';
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(usage, stdout);
            return 0;
        }
        if (strcmp(a, "--watch") == 0) watch = true;
        else if (a[0] == '-' && !number) game_options.push_back(a);  // the game says what it does not know
        else if (!map_arg) map_arg = a;
        else if (!at) at = a;
        else {
            fputs(usage, stderr);
            return 2;
        }
    }
    if (!map_arg) {
        fputs(usage, stderr);
        return 2;
    }
    std::error_code error;
    const fs::path map = fs::absolute(files_path(map_arg), error);
    if (error || !fs::is_regular_file(map, error)) {
        util_say("error: %s: no such map\n", map_arg);
        return 1;
    }
    const fs::path game = child_find("zobrit"), pack_tool = child_find("zobrit-pack");
    if (game.empty() || pack_tool.empty()) {
        util_say("error: %s not found beside zobrit-try or on PATH: install the whole game\n",
                 game.empty() ? "zobrit" : "zobrit-pack");
        return 1;
    }
    const fs::path base = game_pack(game);
    if (base.empty()) {
        util_say("error: %s: the game's own pack (assets.res) is not beside it: install the whole game\n",
                 files_text(game).c_str());
        return 1;
    }
    const fs::path temporary = make_temporary_folder();
    if (temporary.empty()) {
        util_say("error: no temporary folder can be made for the mod\n");
        return 1;
    }
    const fs::path mod = temporary / "mod.res";
    int status = 1;
    if (build_mod(pack_tool, map.parent_path(), mod) == 0) {
        std::vector<std::string> args = {"zobrit", files_text(base), files_text(mod),
                                         "--level=" + files_text(map.stem())};
        if (at) args.push_back(std::string("--at=") + at);
        if (watch) args.push_back("--watch");
        args.insert(args.end(), game_options.begin(), game_options.end());
        child_catch_stops();
        child c;
        if (child_start(game, args, &c) == 0) status = play(c, watch, pack_tool, map, mod);
    }
    fs::remove_all(temporary, error);
    return status;
}
