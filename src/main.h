// SPDX-License-Identifier: Zlib
// The game's shared globals and the world passes.
#pragma once

#include "entity.h"

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>

struct tile_map;

constexpr int SCREEN_WIDTH = 160;
constexpr int SCREEN_HEIGHT = 90;

enum input_bit : uint32_t {
    INPUT_UP = 1,
    INPUT_DOWN = 2,
    INPUT_LEFT = 4,
    INPUT_RIGHT = 8,
    INPUT_JUMP = 16,
    INPUT_ATTACK = 32,
};

enum game_state_value { GAME_PLAYING = 0, GAME_FADING_OUT = 1, GAME_FADING_IN = 2 };

// Fingers held at once; a further finger is ignored until one lifts.
constexpr unsigned MAX_FINGERS = 16;

// A finger id is an opaque number from the system (X11 counts them up for
// the server's whole life), so each finger that goes down takes a free slot
// and keeps it until it lifts.
struct finger {
    float x, y;
    uint32_t down;
    SDL_FingerID id;
};

struct touch_table {
    uint64_t count;  // slots ever used: one past the highest
    finger fingers[MAX_FINGERS];
    uint32_t bits;
};

extern SDL_Window *window;
extern SDL_Renderer *renderer;
extern SDL_Texture *framebuffer;
extern SDL_Texture *particle_tex;
extern tile_map *tilemap;
extern tile_map *next_tilemap;
extern world entities;
extern world next_entities;

extern uint32_t keybinds[6];
extern uint32_t input_keyboard;
extern touch_table touch;
extern uint32_t input_held;
extern uint32_t input_pressed;
// The sources' bits after the last event, and the bits that went down since
// the last tick (a press shorter than a tick still reaches the world).
extern uint32_t input_seen;
extern uint32_t input_latched;
extern bool game_paused;
extern int game_state;
extern const char *game_next_level;
extern int fade_level;

// Registers the entity kinds that maps may place.
void funs_init();

// Empties w (the player stays) and creates the entities of a map's entity
// section, which runs from offset to the end of data. 0 ok, 1 malformed or
// a property rejected.
int entities_load(world *w, const char *data, size_t size, size_t offset);
// The same, writing the cause of a failure into why when it is not null.
struct why_buffer;
int entities_load_why(world *w, const char *data, size_t size, size_t offset, why_buffer *why);

// Releases every live actor of w and empties its actor and warp tables.
void entities_free(world *w);

// Advances the live world one tick; 1 when the player has died.
int game_update();
void game_render(SDL_Texture *target, int cam_x, int cam_y);
void game_render_flush(SDL_Texture *target);

// The camera for the live player and map.
void camera_position(int *cam_x, int *cam_y);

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
