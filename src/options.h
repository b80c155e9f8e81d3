// SPDX-License-Identifier: Zlib
// The game's command line: the options and their prefix rule.
#pragma once

#include "entity.h"
#include "sound.h"

#include <SDL2/SDL.h>

struct game_options {
    int scale = 0;  // 0: chosen from the desktop
    int volume = DEFAULT_VOLUME;    // --volume: both, unless one is given on its own
    int music_volume = -1;          // --music-volume; -1: as --volume
    int effects_volume = -1;        // --effects-volume; -1: as --volume
    const char *level = "untitled";
    int at_x = DEFAULT_START_X, at_y = DEFAULT_START_Y;  // pixels
    Uint32 window_flags = 0;
    bool version = false;
    bool error = false;  // a bad value or an unknown option: end with status 1
    const char *record = nullptr;  // --record: the replay file to write
    const char *replay = nullptr;  // --replay: the replay file to play
    bool replay_anyway = false;    // play a replay on packs other than its own
    unsigned replay_speed = 1;
    bool start_given = false;      // --level or --at given
    bool at_given = false;         // --at given: the level's own start is not used
    bool hud = false;              // --hud: the player's health in a corner
    bool timer = false;            // --timer: the run's time in the other corner
    const char *keys = nullptr;    // --keys: ACTION:KEY,... over the packs' layout
    const char *pad = nullptr;     // --pad: ACTION:BUTTON,...
    const char *take_over = nullptr;  // --take-over: the replay's split where the player takes over
    unsigned game_speed = 100;     // --game-speed: percent of the world's 60 ticks a second
    bool watch = false;            // --watch: the packs read again when one is written anew
    bool whole_pixels = false;     // --integer: every game pixel the same size, borders where needed
    bool touch = false;            // --touch: the packs' touch variants of their textures (the signs)
    int first_pack = 0;  // argv index of the first pack path (argc when none)
};

// Parses argv into o (argv may be permuted: pack paths go last). Prints
// the diagnostics of bad options. Returns 1 when --help was reached.
int options_parse(game_options *o, int argc, char **argv);
