// SPDX-License-Identifier: Zlib
// The program: start-up, the frame loop and shutdown. Nothing else includes
// this but the program's entry and the tests that drive the loop.
#pragma once

#include <cstdint>

// Drains the event queue into the input sources and acts on what the
// events ask (pause, fullscreen); 1 when the program must shut down.
int events_poll();

// One tick: the input bits, then a world update (drawn into the
// framebuffer) or a fade step. 1 when the program must shut down.
int world_tick();
// Presents the picture for the current state: the world, the world under
// the fade veil, or, while paused, the frozen picture at half brightness.
void picture_show();

// One pass with exactly one tick (none while paused): events, the tick,
// the picture. 1 when the program must shut down.
int frame_pass();

// Runs passes until one asks to stop: events, the ticks the clock says are
// due, one picture, then the clock's wait.
struct timing_clock;
void game_loop(timing_clock *clock);
// Pass number `pass` of that loop, counted from 0 (the second opens the
// sound); 1 when the game ends.
int game_loop_pass(timing_clock *clock, uint64_t pass);

// Releases the live map, the renderer and the window, the pads and sound,
// and stops video.
void game_shutdown();

// Everything before the loop: the options, the window, the packs, a replay
// to record or play, the first level. -1 when the loop is to run, else the
// exit status (all released).
int game_start(int argc, char **argv);
// After the loop: the replay's end line, then game_shutdown.
void game_end();

// The whole program; returns the exit status.
int game_main(int argc, char **argv);
