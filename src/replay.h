// SPDX-License-Identifier: Zlib
// Replays: a run is its start, its packs and every tick's input, because the
// world has no other input and no randomness. Recording writes them as the
// game runs; playing feeds them back to the world tick by tick.
#pragma once

#include "entity.h"
#include "input.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct why_buffer;

// The file: REPLAY_MAGIC, a version byte, the game's version, the start
// level and pixel, the packs in load order (name, CRC-32), then records:
// 'I' a run of ticks with the same input (bits, count), 'E' the end (ticks,
// world checksum). Numbers are unsigned LEB128 varints, the start pixel and
// the CRCs 4 bytes little-endian, texts a varint length and their bytes.
// Version 2 is written for a run at a game speed below 100 percent: its
// header ends with the speed, one byte of percent. Every other run is
// written as version 1, which earlier builds read too.
constexpr char REPLAY_MAGIC[8] = {'Z', 'B', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr uint8_t REPLAY_VERSION = 1, REPLAY_VERSION_SPEED = 2;
constexpr char REPLAY_RUN = 'I', REPLAY_END = 'E';
// Limits on what a file may ask for: days of play fit far inside them.
constexpr size_t REPLAY_MAX_FILE = 64u << 20;
constexpr unsigned REPLAY_MAX_PACKS = 256;
constexpr size_t REPLAY_MAX_TEXT = 1024;
constexpr uint64_t REPLAY_MAX_TICKS = uint64_t(1) << 40;
// A tick's input as stored: the six held bits, and the pressed bits above
// them. Every saved replay has it so: an input bit more needs a new version.
constexpr unsigned REPLAY_PRESSED_SHIFT = 6;
constexpr uint32_t REPLAY_INPUT_MASK = (1u << (2 * REPLAY_PRESSED_SHIFT)) - 1;
static_assert(INPUT_BIT_COUNT == REPLAY_PRESSED_SHIFT && REPLAY_VERSION_SPEED == 2,
              "a replay stores exactly the game's input bits: a new bit needs a new replay version");

// A tick's input as a run stores it, and back.
constexpr uint32_t replay_bits_of(tick_input in) {
    return (in.held | in.pressed << REPLAY_PRESSED_SHIFT) & REPLAY_INPUT_MASK;
}
constexpr tick_input replay_input_of(uint32_t bits) {
    return {bits & ((1u << REPLAY_PRESSED_SHIFT) - 1), (bits & REPLAY_INPUT_MASK) >> REPLAY_PRESSED_SHIFT};
}
// The recorder makes its file whole this often, so a crash loses at most
// the last second.
constexpr uint64_t REPLAY_FLUSH_TICKS = 60;
constexpr unsigned REPLAY_MAX_SPEED = 8;

struct replay_pack {
    std::string name;  // the file name, without its folder
    uint32_t crc;
};

struct replay_header {
    std::string game_version;
    std::string level;
    int32_t at_x, at_y;
    std::vector<replay_pack> packs;
    unsigned game_speed = 100;  // percent
};

struct replay_file {
    replay_header header;
    size_t runs_offset;     // the first record after the header
    uint64_t ticks;         // ticks the runs hold
    bool ended;             // an end record closes the file
    uint32_t end_checksum;  // the world at the recorded end
};

// Reads a whole replay file from memory. 0 ok (a file the recorder never
// closed, cut at a record's end, is whole: ended is then false); 1 with
// "byte N: cause" in why.
int replay_parse(const unsigned char *data, size_t size, replay_file *out, why_buffer *why);

// The header's bytes as the recorder writes them.
std::string replay_header_bytes(const replay_header &h);

// The pack's file name and the CRC-32 of its bytes. 0 ok; 1 with one line
// printed.
int replay_pack_of(const char *path, replay_pack *out);

// A checksum of what the world's future depends on: the live level, the
// player, every actor and projectile.
uint32_t replay_world_checksum(const world &w);

// ---------------------------------------------------------------- the run

// REPLAY_TAKEN_OVER: a replay played up to its take-over point, the player
// now playing on, unrecorded (with --record it is REPLAY_RECORDING).
enum replay_mode { REPLAY_OFF, REPLAY_RECORDING, REPLAY_PLAYING, REPLAY_TAKEN_OVER };
extern replay_mode replay_state;
extern unsigned replay_speed;     // ticks per clock tick while playing (1 to REPLAY_MAX_SPEED)

// Creates the file a run is recorded into, before anything else starts,
// so an unwritable path ends the program at once. 0 ok; 1 with one line.
int replay_record_open(const char *path);
// Writes the header once the packs are loaded. 0 ok; 1 with one line.
int replay_record_begin(const char *level, int at_x, int at_y, const std::vector<std::string> &pack_paths);

// Reads the replay at path and holds it against the packs about to be
// loaded: a pack missing, extra or with other bytes is refused by name
// unless anyway, when it is only warned of. Fills the start level and
// pixel. 0 ok; 1 with the lines printed.
int replay_play_open(const char *path, const std::vector<std::string> &pack_paths, bool anyway,
                     std::string *level, int *at_x, int *at_y);

// Practice: the replay being played hands the world to the player at its
// split `split` (a number counts the splits from 1; a level's name is the
// first arrival there), or at its end if it never gets there. A recording
// made meanwhile holds the replay's ticks up to there, then the player's.
// 0 ok; 1 with one line (no replay playing).
int replay_take_over_at(const char *split);

// At each tick, after the input sources were read: records the tick's bits,
// or puts the replay's in their place. 1 when the replay is over (no tick
// runs).
int replay_tick(tick_input *in);

// A warp fired at this tick (its split is printed once its level is in).
void replay_warp_fired();
// The level changed from `from` to `to` after a warp: prints the split and
// makes the recording whole.
void replay_level_changed(const char *from, const char *to);

// At any end of the game: completes the recording, prints the end line
// ("info: replay: N ticks, world XXXXXXXX") and, when playing, whether the
// run ended as recorded; releases everything. Nothing when neither.
void replay_finish(const world &w);
// Ends recording or playing without a word (the game did not start).
void replay_close();
