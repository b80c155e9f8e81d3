// SPDX-License-Identifier: Zlib
// Levels: a map's bytes made into a tile map and the actors of its entity
// section, and the one door through which start-up, warps, the tests, the
// fuzzers, the benchmarks and the pack checker make a level.
#pragma once

#include "entity.h"

#include <cstddef>

struct tile_map;
struct why_buffer;

// A level change is a request the loop acts on: a warp asks (level_request),
// the loop fades out, enters the level at black (level_switch) and fades in.
enum game_state_value { GAME_PLAYING = 0, GAME_FADING_OUT = 1, GAME_FADING_IN = 2 };
extern int game_state;               // a game_state_value
extern const char *game_next_level;  // the requested level's name
extern int fade_level;               // the veil over the picture: 0 clear to 255 black

// Empties w (the player stays) and creates the entities of a map's entity
// section, which runs from offset to the end of data. 0 ok, 1 malformed or
// a property rejected.
int entities_load(world *w, const char *data, size_t size, size_t offset);
// The same, writing the cause of a failure into why when it is not null.
int entities_load_why(world *w, const char *data, size_t size, size_t offset, why_buffer *why);

// Builds the tile map of a map's bytes into *map and the actors and warps
// of its entity section into w (w's player stays). 0 ok; 1 with nothing
// left built and the cause in why.
int level_load(const void *data, size_t size, tile_map **map, world *w, why_buffer *why);

// Makes the level NAME live: its map and actors replace the live ones, and
// the player stands at pixel (x, y): the player a warp put in the staging
// world, or a new one. 0 ok; 1 with the cause in why, the live level as it
// was (when there is one) and nothing left built.
int level_enter(const char *name, int x, int y, why_buffer *why);
// The level the game begins in: as level_enter, but the player stands at
// the level's own start when it marks one and no place was given (--at, a
// replay); the place used is written back into *x, *y.
int level_enter_first(const char *name, int *x, int *y, bool place_given, why_buffer *why);
// The same as level_enter with the map's bytes at hand (they must outlive the level, as
// the map table's do): tests, fuzzers and benchmarks build maps in memory.
int level_enter_bytes(const void *data, size_t size, const char *name, int x, int y, why_buffer *why);

// The live level entered again, from the map table as it is now (the packs
// were read again), with this player (the live one, kept aside while the
// tables were emptied) where it stands. 0 ok; 1 with the cause in why and
// no level live.
int level_enter_again(const entity &player, why_buffer *why);

// What a warp calls: carries the live player to pixel (x, y) of the level
// NAME after the fade to black, facing -1 left, 1 right or 0 as it came;
// with new_run as a new run, with full health and the time shown starting
// at nothing once the level is entered. NAME must outlive the level change.
void level_request(const char *name, int x, int y, int facing, bool new_run);
// At black: enters the requested level; when it cannot, prints
// "error: level NAME: CAUSE" and the live level stays. 0 when entered.
int level_switch();

// The live level's name ("" before the first).
const char *level_current();

// Where the player stood on entering the live level (pixels, the feet).
void level_arrival(int *x, int *y);

// The actors of w whose body starts inside solid tiles of map, where they
// can never move: up to max of them into stuck. Returns how many there are.
uint32_t level_stuck_actors(const tile_map *map, const world &w, const entity **stuck, uint32_t max);
