// SPDX-License-Identifier: Zlib
// Helpers that build small packs, images and maps in memory, and a headless
// SDL set-up (dummy video driver, software renderer) shared by the tests.
#pragma once

#include "entity.h"
#include "mapfile.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Starts SDL once and (re)creates the window, renderer and 160x90 target as
// the game does; empties the resource tables and registers the kinds.
void headless_start();

struct zip_member {
    std::string name;
    std::string data;
    int method = 0;  // 0 stored, 8 deflated
};
// Deflated data: raw (window bits -15), zlib (15) or gzip (31).
std::string deflate_stream(const std::string &in, int window_bits);

// A plain archive as any ZIP tool writes it.
std::string zip_archive(const std::vector<zip_member> &members, const std::string &comment = "");

// An RGBA image, every pixel of one colour, encoded as PNG.
std::string png_solid(int width, int height, uint32_t rgba);
// An RGBA image from a pixel function, encoded as PNG.
std::string png_pixels(int width, int height, const std::vector<uint32_t> &rgba);
// A baseline JPEG of width x height pixels, all of one colour.
std::string jpeg_solid(int width, int height, uint8_t red, uint8_t green, uint8_t blue);

// A "TMv1" map, written by the game's own map writer.
using map_spec = map_layout;
inline std::string map_bytes(const map_spec &layout) { return mapfile_write(layout); }

// One entity group: kind, key/value pairs, closing empty string.
inline std::string entity_group(const std::string &kind,
                                const std::vector<std::pair<std::string, std::string>> &pairs) {
    return mapfile_entity(kind, pairs);
}

// Loads a pack held in memory; returns the loader's result.
int load_pack(const std::string &archive);

// Makes a level from map_spec ASCII rows: '#' solid, '^' hazard, '=' solid
// hazard, '-' semisolid, '.' free. Loads it as the live map with the given
// entity section, the player at pixel (px, py) standing in the live world.
void load_level(const std::vector<std::string> &rows, const std::string &entities = "", int px = 40,
                int py = 64);

// Reads one pixel of the render target (the framebuffer when null) as 0xRRGGBBAA.
uint32_t read_pixel(SDL_Texture *target, int x, int y);
// A pack texture's pixels as 0xRRGGBBAA (w, h receive its size); empty
// when no pack holds it.
std::vector<uint32_t> texture_pixels(const char *name, int *w, int *h);

// Runs n ticks of the live world with the given held input.
void run_ticks(int n, uint32_t held = 0);
// One tick with held input and the bits pressed since the previous tick.
int tick(uint32_t held);

std::string read_file(const std::string &path);

struct run_result {
    int status;
    std::string out, err;
};
// Starts the program in this process as game_main does, up to its loop:
// game_start's result (-1: the loop is to run; then call game_end). Its
// stderr is captured from the start: take it with
// testing::internal::GetCapturedStderr().
int start_game(std::vector<std::string> args);

// Runs the whole program in this process with its own window and renderer.
// before() runs just before it starts (to queue events, arm a failure).
run_result run_game(std::vector<std::string> args, const std::function<void()> &before = nullptr);

struct program_result {
    int status;  // exit status, or 128 + signal
    std::string out, err;
    long peak_kb;      // the child's peak resident memory
    bool timed_out;
};
// Runs the built game (build/zobrit), or another of the built programs, as
// a child with SDL's dummy video driver and the given arguments; stdin is
// /dev/null. A child still running after timeout_s seconds is killed.
program_result run_program(const std::vector<std::string> &args, int timeout_s = 60,
                           const char *program = "zobrit");

// A file in the test's temporary folder holding data; removed by the caller.
std::string temp_file(const std::string &name, const std::string &data);
