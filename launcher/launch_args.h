// SPDX-License-Identifier: Zlib
// The game's command line as the launcher's choices make it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct launch_choices {
    const char *mode_option;       // "--maximize=false", "--maximize" or "--fullscreen"
    const char *border_option;     // "--border=true" or "--border=false"
    const char *resizable_option;  // "--resizable=true" or "--resizable=false"
    int selected_line;             // 1-based line of the scale list; 0 when none is selected
    const char *mod_path;          // empty or null for none
    bool whole_pixels;             // "--integer"
    const char *keys_option;       // "--keys=..."; empty or null for the game's own keys
    const char *level_option;      // "--level=NAME"; empty or null for the first level
    int music_volume, effects_volume;  // 0 to 100; LAUNCH_DEFAULT_VOLUME gives no option
};

// The game's own volume: a slider left there adds nothing to the command line.
constexpr int LAUNCH_DEFAULT_VOLUME = 80;
constexpr size_t LAUNCH_MAX_ARGS = 12;

// Fills argv (LAUNCH_MAX_ARGS entries) with "./zobrit.exe", the scale, mode,
// border and resizable options, "--integer" when whole pixels are chosen,
// the keys and level options when chosen, the volumes that are not the
// game's own, the mod path when there is one, and a terminating null.
// scale_buffer (32 bytes) holds the scale option's text, volume_buffer (64
// bytes) the volumes'.
// Returns the number of arguments before the null.
size_t launch_build_argv(const launch_choices &choices, char *scale_buffer, const char *argv[LAUNCH_MAX_ARGS],
                         char *volume_buffer);

// The keys field: the player presses a key for each action in turn.
constexpr unsigned LAUNCH_KEY_ACTIONS = 6;
struct launch_key_capture {
    unsigned next;                            // the action whose key comes next
    std::string names[LAUNCH_KEY_ACTIONS];    // SDL's names of the keys chosen so far
};
// What the field shows while keys are pressed: "press a key for left".
std::string launch_capture_prompt(const launch_key_capture &capture);
// Takes the key pressed for the next action, by SDL's name (null for a key
// the launcher cannot name); a key already chosen for another action is
// not taken again. True once every action has its key.
bool launch_capture_key(launch_key_capture *capture, const char *name);
// The option of a whole capture: "--keys=left:A,right:D,...".
std::string launch_keys_option(const launch_key_capture &capture);

// The levels a pack holds (its ".map" members, without the extension), in
// the pack's order, for the "start at" choice; none when it cannot be read.
std::vector<std::string> launch_pack_levels(const char *pack);

// The game's own pack for the game at game_path: beside the game's real
// file, else in ../share/games/zobrit from it (Debian's place); empty when
// neither is there.
std::string launch_default_pack(const char *game_path);

// The game to start. On Linux: "./zobrit.exe" when the current folder has
// one, else the zobrit.exe beside the launcher's own real file, else the
// zobrit beside it (an installed launcher started from a menu, whose current
// folder is the home folder). On Windows: the zobrit.exe beside the
// launcher first, then "./zobrit.exe". Written to path (size bytes);
// "./zobrit.exe" when none is.
void launch_game_path(char *path, size_t size);

// The one string Windows hands a new program for argv (null-terminated):
// each argument quoted as the C runtime reads it back (an empty one, spaces,
// tabs, quotes inside, backslashes before a quote), so a mod path with
// spaces arrives as one argument.
std::string launch_command_line(const char *const *argv);
