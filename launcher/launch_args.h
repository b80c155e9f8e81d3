// SPDX-License-Identifier: Zlib
// The game's command line as the launcher's choices make it.
#pragma once

#include <cstddef>
#include <string>

struct launch_choices {
    const char *mode_option;       // "--maximize=false", "--maximize" or "--fullscreen"
    const char *border_option;     // "--border=true" or "--border=false"
    const char *resizable_option;  // "--resizable=true" or "--resizable=false"
    int selected_line;             // 1-based line of the scale list; 0 when none is selected
    const char *mod_path;          // empty or null for none
    bool whole_pixels;             // "--integer"
};

constexpr size_t LAUNCH_MAX_ARGS = 8;

// Fills argv (LAUNCH_MAX_ARGS entries) with "./zobrit.exe", the scale, mode,
// border and resizable options, "--integer" when whole pixels are chosen,
// the mod path when there is one, and a terminating null. scale_buffer (32 bytes) holds the scale option's text.
// Returns the number of arguments before the null.
size_t launch_build_argv(const launch_choices &choices, char *scale_buffer, const char *argv[LAUNCH_MAX_ARGS]);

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
