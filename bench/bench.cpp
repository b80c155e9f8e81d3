// SPDX-License-Identifier: Zlib
// The game's costs next to the floor that SDL and zlib set on the same
// machine, in the same run: one JSON line per figure, then a table.
#include "display.h"
#include "flier.h"
#include "image.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "loader.h"
#include "main.h"
#include "mapfile.h"
#include "minimal_frame.h"
#include "platform.h"
#include "player.h"
#include "sound.h"
#include "tilemap.h"
#include "timing.h"
#include "walker.h"
#include "world.h"
#include "zip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

// Measures the game's ticks, frames, loads and start-up, and sets many of the figures beside a
// plainer way to do the same work. The benches share the game's own globals (renderer, entities,
// game_state, resource tables), so their order in main matters: the renderer first, then the
// default pack, whose tilesets the generated maps name. The link-time wrappers copy one frame's
// draw calls into a list that is replayed for the floor figure. Each result goes through report,
// which prints it at once and keeps it for the closing table.
extern char **environ;

// ---------------------------------------------------------------- the floor
// Every drawing call of a frame, recorded as the game makes it (the link
// wraps SDL's drawing functions) and played back as plain SDL calls with
// nothing else: what a frame of ours must cost at the least.

namespace {

// One recorded call. Only the fields its kind needs are filled, the rest stay zero or empty. The
// texture is borrowed, so a replay must come before that texture is destroyed, while rectangles
// and geometry are copied because the caller's arrays may be gone by then.
struct draw_call {
    enum { COPY, FILL, CLEAR, TARGET, COLOR, BLEND, GEOMETRY, PRESENT } kind;
    SDL_Texture *texture;
    SDL_Rect src, dst;
    // False stands for a null rectangle, which to SDL means the whole texture or target. The
    // replay turns it back into null.
    bool has_src, has_dst;
    Uint8 color[4];
    SDL_BlendMode blend;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
};
// On for a single frame_pass in bench_frame. While it is off the wrappers just pass calls on.
bool recording;
std::vector<draw_call> recorded;

// The reference points into the vector, so it holds only until the next record. Each wrapper fills
// it before making another.
draw_call &record(int kind, SDL_Texture *texture = nullptr) {
    recorded.push_back({});
    recorded.back().kind = decltype(draw_call::kind)(kind);
    recorded.back().texture = texture;
    return recorded.back();
}

}  // namespace

extern "C" {
// With the linker's wrap option, a call to SDL_X from our objects lands in __wrap_SDL_X, and
// __real_SDL_X reaches SDL itself. Both need C linkage, as the linker matches the bare names.
int __real_SDL_RenderCopy(SDL_Renderer *, SDL_Texture *, const SDL_Rect *, const SDL_Rect *);
int __real_SDL_RenderFillRect(SDL_Renderer *, const SDL_Rect *);
int __real_SDL_RenderClear(SDL_Renderer *);
int __real_SDL_SetRenderTarget(SDL_Renderer *, SDL_Texture *);
int __real_SDL_SetRenderDrawColor(SDL_Renderer *, Uint8, Uint8, Uint8, Uint8);
int __real_SDL_SetRenderDrawBlendMode(SDL_Renderer *, SDL_BlendMode);
int __real_SDL_RenderGeometry(SDL_Renderer *, SDL_Texture *, const SDL_Vertex *, int, const int *, int);
void __real_SDL_RenderPresent(SDL_Renderer *);

int __wrap_SDL_RenderCopy(SDL_Renderer *r, SDL_Texture *t, const SDL_Rect *src, const SDL_Rect *dst) {
    if (recording) {
        draw_call &c = record(draw_call::COPY, t);
        // The assignment inside the condition stores whether the pointer was given and copies the
        // rectangle only if it was.
        if ((c.has_src = src)) c.src = *src;
        if ((c.has_dst = dst)) c.dst = *dst;
    }
    return __real_SDL_RenderCopy(r, t, src, dst);
}
int __wrap_SDL_RenderFillRect(SDL_Renderer *r, const SDL_Rect *rect) {
    if (recording) {
        draw_call &c = record(draw_call::FILL);
        if ((c.has_dst = rect)) c.dst = *rect;
    }
    return __real_SDL_RenderFillRect(r, rect);
}
int __wrap_SDL_RenderClear(SDL_Renderer *r) {
    if (recording) record(draw_call::CLEAR);
    return __real_SDL_RenderClear(r);
}
int __wrap_SDL_SetRenderTarget(SDL_Renderer *r, SDL_Texture *t) {
    if (recording) record(draw_call::TARGET, t);
    return __real_SDL_SetRenderTarget(r, t);
}
int __wrap_SDL_SetRenderDrawColor(SDL_Renderer *r, Uint8 red, Uint8 green, Uint8 blue, Uint8 alpha) {
    if (recording) {
        draw_call &c = record(draw_call::COLOR);
        c.color[0] = red, c.color[1] = green, c.color[2] = blue, c.color[3] = alpha;
    }
    return __real_SDL_SetRenderDrawColor(r, red, green, blue, alpha);
}
int __wrap_SDL_SetRenderDrawBlendMode(SDL_Renderer *r, SDL_BlendMode mode) {
    if (recording) record(draw_call::BLEND).blend = mode;
    return __real_SDL_SetRenderDrawBlendMode(r, mode);
}
int __wrap_SDL_RenderGeometry(SDL_Renderer *r, SDL_Texture *t, const SDL_Vertex *v, int nv, const int *i, int ni) {
    if (recording) {
        draw_call &c = record(draw_call::GEOMETRY, t);
        c.vertices.assign(v, v + nv);
        // Null indices mean the vertices are taken in order. The list then stays empty, and the
        // replay passes null again.
        if (i) c.indices.assign(i, i + ni);
    }
    return __real_SDL_RenderGeometry(r, t, v, nv, i, ni);
}
void __wrap_SDL_RenderPresent(SDL_Renderer *r) {
    if (recording) record(draw_call::PRESENT);
    __real_SDL_RenderPresent(r);
}
}

namespace {

// The recorded calls again, straight to SDL.
void play_recorded(SDL_Renderer *r) {
    for (const draw_call &c : recorded) {
        switch (c.kind) {
        case draw_call::COPY: __real_SDL_RenderCopy(r, c.texture, c.has_src ? &c.src : nullptr, c.has_dst ? &c.dst : nullptr); break;
        case draw_call::FILL: __real_SDL_RenderFillRect(r, c.has_dst ? &c.dst : nullptr); break;
        case draw_call::CLEAR: __real_SDL_RenderClear(r); break;
        case draw_call::TARGET: __real_SDL_SetRenderTarget(r, c.texture); break;
        case draw_call::COLOR: __real_SDL_SetRenderDrawColor(r, c.color[0], c.color[1], c.color[2], c.color[3]); break;
        case draw_call::BLEND: __real_SDL_SetRenderDrawBlendMode(r, c.blend); break;
        case draw_call::GEOMETRY:
            __real_SDL_RenderGeometry(r, c.texture, c.vertices.data(), int(c.vertices.size()),
                                      c.indices.empty() ? nullptr : c.indices.data(), int(c.indices.size()));
            break;
        case draw_call::PRESENT: __real_SDL_RenderPresent(r); break;
        }
    }
}

// One line of the results. A reference_value of 0 means there is nothing to compare with, and the
// table then leaves the ratio blank.
struct figure {
    std::string name;
    double value;
    std::string unit;
    std::string reference;
    double reference_value;
    std::string ratio_note;
};
std::vector<figure> figures;

// The strings go into the JSON unescaped, so they must hold no quote or backslash. The flush puts
// each figure out before the next bench begins.
void report(const figure &f) {
    printf("{\"name\": \"%s\", \"value\": %.4g, \"unit\": \"%s\", \"reference\": \"%s\", \"reference_value\": %.4g}\n",
           f.name.c_str(), f.value, f.unit.c_str(), f.reference.c_str(), f.reference_value);
    fflush(stdout);
    figures.push_back(f);
}

// The monotonic clock is shared by all processes of the machine, which lets time_to_first_frame
// subtract its own start from a stamp that a child wrote.
double now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// CPU time of all this process's threads. Time spent asleep, such as a wait for vsync, is not
// counted, so frame costs don't turn into the display's period.
double cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Sorts its own copy, so the caller's order stays. The list must not be empty, and an even count
// gives the upper middle: of 20 samples, the 11th smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A file that can't be opened gives an empty string, which time_to_first_frame takes as no stamp.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- fixtures

// Fills a generated level's frame and layers: its size, a background, the
// default pack's edge tileset, the first layer the ground (and slowed to
// half), each cell value(x, y, layer) but for edge cells scattered on every
// layer, written in the layout's format.
template <typename Value>
void generated_layers(map_layout &layout, uint32_t width, uint32_t height, uint32_t layers, Value value) {
    // The caller must have set layout.format by now if it wants another than the default, since
    // the edge value and the cell width below come from it.
    layout.has_edges = true;
    layout.edge = {16, "edges"};
    layout.bg = 0xFFC08040;
    layout.width = width, layout.height = height;
    layout.middle = 1;
    for (uint32_t l = 0; l < layers; l++) {
        std::vector<uint16_t> cells;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                cells.push_back(uint16_t((x * 7 + y * 3 + l) % 23 == 0 ? layout.format->first_edge_value : value(x, y, l)));
        // TMV1 keeps a cell in one byte, so value must return numbers that fit one. As 7 and 23
        // share no factor, each row has an edge cell every 23 columns: on layer 0, row 0 starts at
        // x = 0 and row 1 at x = 16, where 112 + 3 = 5 * 23.
        if (layout.format == &TMV1) layout.layers.push_back(std::vector<uint8_t>(cells.begin(), cells.end()));
        else layout.layers.push_back(mapfile_wide_cells(cells));
        layout.parallax.push_back({l == 0 ? 0.5f : 1.0f, 1.0f});
    }
}

// A map of the given size: ground with steps, a tileset and an edge tileset,
// edge cells scattered on every layer.
std::string generated_map(uint32_t width, uint32_t height, uint32_t layers) {
    map_layout layout;
    layout.tilesets = {{64, "tiles"}};
    // The lowest four rows are solid: for a height of 40, rows 36 to 39. The height must be at
    // least 4, or the unsigned subtraction wraps and no row is ground.
    generated_layers(layout, width, height, layers, [&](uint32_t, uint32_t y, uint32_t) { return y >= height - 4 ? 1u : 0u; });
    return mapfile_write(layout);
}

// A level of the wide format with every tile value it holds drawn: 16
// tilesets stacked down the whole strip (pages of 128x2048 pixels, the last
// one 8 rows short), made here as textures of a pattern, under cells that
// run through all 65520 values, and the edge type of the default pack.
std::string generated_wide_map(uint32_t width, uint32_t height, uint32_t layers) {
    map_layout layout;
    layout.format = &TMV2;
    for (uint32_t p = 0; p < 16; p++) {
        // The 16 pages must add up to the strip's height exactly, so the last takes what the first
        // 15 leave: 2040 rows where the others have 2048.
        const uint32_t rows = p < 15 ? TMV2.page_height : TMV2.strip_height - 15 * TMV2.page_height;
        const std::string name = "bench/wide-" + std::to_string(p);
        layout.tilesets.push_back({rows, name});
        // A second call finds the textures of the first and only names them again in the layout.
        if (res_get_texture(name.c_str()).data) continue;
        SDL_Texture *t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 128, int(rows));
        std::vector<uint32_t> pixels(size_t(128) * rows);
        // Scatters the index over the colour bits so that neighbouring pixels differ. On a
        // little-endian machine the top byte of an RGBA32 word is alpha, so the OR makes every
        // pixel opaque.
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
        SDL_UpdateTexture(t, nullptr, pixels.data(), 128 * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        res_push_texture({t, 0}, strdup(name.c_str()));
    }
    generated_layers(layout, width, height, layers, [&](uint32_t x, uint32_t y, uint32_t l) {
        // The modulus keeps every value below the edge range. Each layer starts 16381 values
        // further on, so a value that a scattered edge cell hides on one layer can show on
        // another.
        return (y * width + x + l * 16381u) % TMV2.first_edge_value;
    });
    return mapfile_write(layout);
}

// SDL reads the render driver hint when the renderer is made, so it is set before. The globals
// filled here are the ones the game draws with, and every bench that draws needs them first.
void start_renderer() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_VIDEO);
    window = SDL_CreateWindow(":3", 0, 0, 160, 90, SDL_WINDOW_HIDDEN);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    SDL_RenderSetLogicalSize(renderer, 160, 90);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    framebuffer = SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, 160, 90);
    funs_init();
}

// The full world: the player, 32 walkers and 32 fliers on a 200x40 map,
// and the projectile and particle tables kept full.
std::string full_world_map;
// The map's bytes are kept in a global so that they outlast this call, as the level does. Called
// anew by each bench, so none starts from a world that an earlier one has played.
void build_full_world() {
    full_world_map = generated_map(200, 40, 3);
    level_enter_bytes(full_world_map.data(), full_world_map.size(), "full", 800, 288, nullptr);
    for (int i = 0; i < 64; i++) {
        char x[16], y[16];
        snprintf(x, sizeof x, "%d", 40 + i * 24);
        // Odd numbers are fliers at height 200, even ones walkers at 288, the top of the ground
        // (row 36 of 8 pixels). They stand 24 pixels apart, from x = 40 to 1552.
        snprintf(y, sizeof y, "%d", i % 2 ? 200 : 288);
        if (i % 2) {
            entity *f = flier_new(&entities);
            flier_property(f, "x", x);
            flier_property(f, "y", y);
            flier_property(f, "path", "0,0 40,-16 80,0");
        } else {
            entity *w = walker_new(&entities);
            walker_property(w, "x", x);
            walker_property(w, "y", y);
        }
    }
}

// Called before every tick or pass, since entries run out and actors take hits. Without it the
// world would thin out and later samples would measure less work than the first.
void refill_tables() {
    while (entities.projectile_count < MAX_PROJECTILES) {
        projectile *p = projectile_add(entities);
        // A stand-alone projectile that draws nothing and owns nothing. Its update returns 1 only
        // after a million calls, far more than the 20000 ticks of bench_tick.
        p->update = [](projectile *q) { return int(++q->timer > 1000000); };
        p->draw = [](projectile *, int, int) { return 0; };
        p->free = [](projectile *) {};
        p->active = 1;
    }
    while (entities.particle_count < MAX_PARTICLES) {
        particle *p = particle_add(entities);
        *p = {800 * 16, 200 * 16, 1, -1, 0, 1, {0, 0, 4, 4}, 1000};
    }
    // Covers every slot, in use or not, so no count is needed and no actor is worn down over the
    // run.
    for (unsigned i = 0; i < MAX_ACTORS; i++) {
        entities.actors[i].health = 3;
        entities.actors[i].invuln = 0;
    }
    entities.player.health = 3;
}

// ---------------------------------------------------------------- figures

void bench_tick() {
    build_full_world();
    std::vector<double> samples;
    for (int i = 0; i < 20000; i++) {
        refill_tables();
        // Left for 30 ticks, then right for 30. The jump belongs to the left branch alone: it is
        // held at ticks 0, 17 and 68, but not at 34 or 51, which fall in a stretch to the right.
        input_now.held = (i / 30) % 2 ? uint32_t(INPUT_RIGHT) : uint32_t(INPUT_LEFT) | (i % 17 == 0 ? uint32_t(INPUT_JUMP) : 0u);
        input_now.pressed = i % 10 == 0 ? uint32_t(INPUT_ATTACK) : 0u;
        // Only game_update is timed; the refill and the input are set up before the clock is read.
        double start = now_ns();
        game_update();
        samples.push_back(now_ns() - start);
    }
    double ns = median(samples);
    report({"tick", ns, "ns", "60 Hz frame budget", 16.7e6, ""});
}

// CPU time of one frame pass over the full world, median of rounds of 100.
double game_frame_ns() {
    std::vector<double> samples;
    for (int round = 0; round < 20; round++) {
        double start = cpu_ns();
        for (int i = 0; i < 100; i++) {
            refill_tables();
            // Set again before each pass, so that a state change made by one pass can't turn the
            // following ones into another kind of frame.
            game_state = GAME_PLAYING;
            frame_pass();
        }
        samples.push_back((cpu_ns() - start) / 100);
    }
    return median(samples);
}

// The muted figure comes before sound_init because it is the reference for the one with sound. The
// minimal frame, the muted frame and the replay are all timed alike, in 20 rounds of 100.
void bench_frame() {
    build_full_world();
    SDL_Texture *target = SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, 160, 90);
    std::vector<double> minimal_samples;
    for (int round = 0; round < 20; round++) {
        double start = cpu_ns();
        for (int i = 0; i < 100; i++) minimal_frame(renderer, target);
        minimal_samples.push_back((cpu_ns() - start) / 100);
    }
    SDL_DestroyTexture(target);
    const double muted = game_frame_ns();
    report({"frame", muted, "ns", "minimal SDL frame", median(minimal_samples), ""});
    // The floor: one frame's very drawing calls, replayed with nothing else.
    refill_tables();
    game_state = GAME_PLAYING;
    // Exactly one pass is recorded, from an empty list. It is replayed straight away, while the
    // textures it points to still exist.
    recorded.clear();
    recording = true;
    frame_pass();
    recording = false;
    std::vector<double> floor_samples;
    for (int round = 0; round < 20; round++) {
        double start = cpu_ns();
        for (int i = 0; i < 100; i++) play_recorded(renderer);
        floor_samples.push_back((cpu_ns() - start) / 100);
    }
    char floor_name[64];
    snprintf(floor_name, sizeof floor_name, "frame's own draws (%zu calls)", recorded.size());
    report({"frame, over its own draws", muted, "ns", floor_name, median(floor_samples), ""});
    // With the device open, every hit and shot of the full world starts an
    // effect; the mixing itself runs on SDL's audio thread.
    if (sound_init(80) == 0) {
        report({"frame, sound on", game_frame_ns(), "ns", "the same frame muted", muted, ""});
        sound_shutdown();
    }
}

// The real loop on the real clock, with every present held until the next
// beat of a display: the world must run 60 ticks a second at any rate.
double display_hz;
// How long each display rate is run on the real clock, in seconds.
constexpr double TICK_RATE_SECONDS = 4;
// Globals because the clock takes rate_now as a plain function without arguments, so its state has
// no other place to live.
double rate_start_ns, rate_next_beat_ns;
unsigned rate_calls;
// Stands in for the loop's clock. It relies on the loop reading the time in pairs, with the even
// read following the present; another read per frame would put the hold in the wrong place.
uint64_t rate_now() {
    if (++rate_calls % 2 == 0) {  // the loop's read after a present: hold it to the beat
        // The beat moves on from the last beat, not from now, so lateness doesn't add up. At 60 Hz
        // the beats fall at 16.7 and 33.3 ms: a frame ready at 20 ms isn't held, and the next is
        // held to 33.3.
        rate_next_beat_ns += 1e9 / display_hz;
        const double wait = rate_next_beat_ns - now_ns();
        if (wait > 0) {
            // nanosleep wants fewer than 1e9 nanoseconds beside the whole seconds, hence the
            // split: 33.3 ms becomes 0 s and 33300000 ns.
            timespec t = {time_t(wait / 1e9), long(fmod(wait, 1e9))};
            nanosleep(&t, nullptr);
        }
        if (now_ns() - rate_start_ns > TICK_RATE_SECONDS * 1e9) {
            // The loop has no time limit of its own here, so it is ended as a user would end it,
            // with a quit event.
            SDL_Event quit = {};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    }
    // Read after the hold, so the loop sees the time the wait took. It must be the counter whose
    // frequency timing_start is given.
    return SDL_GetPerformanceCounter();
}

// Runs the real game_loop and counts ticks by how far one particle's life has fallen. The actors
// and warps are removed and the player's health is made huge, so that nothing in the world ends or
// changes the run.
void bench_tick_rate(double hz) {
    display_hz = hz;
    build_full_world();
    entities_free(&entities);
    entities.actor_count = entities.warp_count = 0;
    entities.player.health = 1 << 30;
    particle *counter = particle_add(entities);  // its life counts the ticks down
    *counter = {0, 0, 0, 0, 0, 0, {0, 0, 1, 1}, 1 << 30};
    // The count is read back from slot 0 after the loop, so this particle must be the table's
    // first. 1 << 30 ticks can't run out in four seconds.
    const int32_t life = counter->life;
    game_state = GAME_PLAYING;
    rate_calls = 0;
    // Beats count from the same moment as the run, so the first one falls a full period after the
    // start.
    rate_start_ns = rate_next_beat_ns = now_ns();
    timing_clock clock = timing_start(true, SDL_GetPerformanceFrequency(), rate_now, SDL_Delay);
    fprintf(stderr, "(the loop ends with its own message:) ");
    game_loop(&clock);
    // Measured, not taken as TICK_RATE_SECONDS, since the loop ends a little after the quit is
    // pushed. 240 ticks in 4 s give 60.
    const double seconds = (now_ns() - rate_start_ns) / 1e9;
    char name[64];
    snprintf(name, sizeof name, "tick rate, presents held to %g Hz", hz);
    report({name, double(life - entities.particles[0].life) / seconds, "ticks/s", "the world's rate", 60, ""});
}

// Times the game's loader and a plain version by turns on the same file. The first read supplies
// the size in megabytes for both rates and is not timed.
void bench_pack(const std::string &build) {
    struct source {
        std::string name, path;
    } packs[] = {{"default pack", build + "/assets.res"}, {"large pack", build + "/bench-large.res"}};
    for (const auto &p : packs) {
        std::string data = read_file(p.path);
        std::vector<double> ours, plain;
        for (int round = 0; round < 9; round++) {
            double start = now_ns();
            loadResources(p.path.c_str());
            ours.push_back(now_ns() - start);
            // Emptied after the clock has stopped, so freeing isn't part of the figure and the
            // next round fills these tables afresh.
            res_free_texture();
            res_free_map();
            res_free_collision();
            // The same work written plainly: read, inflate every member,
            // decode the images.
            start = now_ns();
            std::string again = read_file(p.path);
            int error;
            zip_index_block *index = zip_index(again.data(), again.size(), &error);
            for (uint64_t i = 0; index && i < index->count; i++) {
                const zip_entry &e = index->entries[i];
                // At least one byte, so that an empty member still has a valid output pointer.
                std::vector<unsigned char> out(e.uncompressed_size ? e.uncompressed_size : 1);
                // Method 8 is deflate in the zip format; other members are copied as they are.
                if (e.method == 8) {
                    z_stream s = {};
                    // Negative window bits tell zlib to expect raw deflate data without its own
                    // header and checksum, which is how zip members are stored.
                    inflateInit2(&s, -15);
                    s.next_in = const_cast<Bytef *>(e.data);
                    s.avail_in = e.compressed_size;
                    s.next_out = out.data();
                    s.avail_out = uInt(out.size());
                    // The output buffer has the member's full size, so a single finishing call
                    // does the whole job.
                    inflate(&s, Z_FINISH);
                    inflateEnd(&s);
                } else {
                    memcpy(out.data(), e.data, e.uncompressed_size);
                }
                if (e.name_length > 4 && memcmp(e.name + e.name_length - 4, ".png", 4) == 0) {
                    unsigned err;
                    plum_image *image = plum_load_image(out.data(), e.uncompressed_size, 4, &err);
                    plum_destroy_image(image);
                }
            }
            free(index);
            plain.push_back(now_ns() - start);
        }
        double mb = double(data.size()) / 1e6;
        // Pack bytes over time: 12 MB in a median of 60 ms is 12 / 0.06 = 200 MB/s.
        report({"pack load, " + p.name, mb / (median(ours) / 1e9), "MB/s", "plain inflate and decode",
                mb / (median(plain) / 1e9), ""});
    }
}

void bench_map(const std::string &build) {
    // The largest default map by area, and a generated 256x256 map of four layers.
    std::string largest;
    uint64_t largest_cells = 0;
    for (const char *name : {"untitled", "caves", "tower", "peak"}) {
        std::string data = read_file(build + "/pack/" + name + ".map");
        map_header header;
        // A map that can't be read is passed over. The area is worked out in 64 bits so that two
        // large sides don't wrap, and of two equal maps the first stays.
        if (mapfile_read(data.data(), data.size(), &header, nullptr) == 0 &&
            uint64_t(header.width) * header.height > largest_cells) {
            largest_cells = uint64_t(header.width) * header.height;
            largest = data;
        }
    }
    std::string generated = generated_map(256, 256, 4), wide = generated_wide_map(256, 256, 4);
    struct {
        const char *name;
        const std::string &data;
    } maps[] = {{"level load, largest default", largest},
                {"level load, 256x256x4 with edges", generated},
                {"level load, 256x256x4 wide format, every value of a full atlas", wide}};
    for (const auto &m : maps) {
        std::vector<double> samples;
        for (int round = 0; round < 5; round++) {
            // Static, so it starts zeroed and one world serves all rounds instead of taking stack
            // space. It is emptied after each load, outside the timed stretch.
            static world scratch;
            double start = now_ns();
            tile_map *t = nullptr;
            level_load(m.data.data(), m.data.size(), &t, &scratch, nullptr);
            samples.push_back(now_ns() - start);
            entities_free(&scratch);
            tilemap_free(t);
        }
        report({m.name, median(samples) / 1e6, "ms", "", 0, ""});
    }
}

// Time from spawning a program to its first presented frame, through the
// preloaded stamp library.
double time_to_first_frame(const std::vector<std::string> &args, const std::string &shim, long *max_rss_kb) {
    // The process id in the name keeps two benches running at once from reading each other's
    // stamp.
    std::string stamp = "/tmp/zobrit-bench-stamp-" + std::to_string(getpid());
    std::vector<std::string> env_strings = {"LD_PRELOAD=" + shim, "ZOBRIT_BENCH_STAMP=" + stamp,
                                            "SDL_VIDEODRIVER=dummy"};
    std::vector<char *> env;
    // Entries of the same name are left out, so the child can't pick up the caller's value in
    // place of ours.
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "LD_PRELOAD=", 11) && strncmp(*e, "SDL_VIDEODRIVER=", 16)) env.push_back(*e);
    for (auto &s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<char *> argv;
    // argv needs writable strings and args is const. The copy and env_strings must not change from
    // here on, as argv and env point into them.
    std::vector<std::string> copy = args;
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's messages would otherwise mix with the JSON lines on our standard output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    double start = now_ns();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) return -1;
    int status;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string text = read_file(stamp);
    // Removed at once, so that a later round which writes nothing isn't given this round's time.
    remove(stamp.c_str());
    if (text.empty()) return -1;
    char *rest;
    // The stamp holds two numbers: strtod stops at the blank and strtol goes on from there. From
    // "5000000000 40960" with a start of 4950000000 come 50 ms and 40960 kB.
    double stamp_ns = strtod(text.c_str(), &rest);
    if (max_rss_kb) *max_rss_kb = strtol(rest, nullptr, 10);
    return (stamp_ns - start) / 1e6;
}

void bench_startup(const std::string &build) {
    std::string shim = build + "/bench/libfirst_present.so";
    std::vector<double> game, muted, minimal;
    long rss = 0;
    // The three programs take turns within a round, so a slow spell of the machine falls on all of
    // them and not on one figure.
    for (int round = 0; round < 9; round++) {
        minimal.push_back(time_to_first_frame({build + "/bench/minimal", "1"}, shim, nullptr));
        game.push_back(time_to_first_frame({build + "/zobrit", "--scale=1"}, shim, &rss));
        muted.push_back(time_to_first_frame({build + "/zobrit", "--scale=1", "--mute"}, shim, nullptr));
    }
    report({"start-up", median(game), "ms", "minimal SDL program to its first frame", median(minimal), ""});
    report({"start-up, sound on", median(game), "ms", "the same program muted", median(muted), ""});
    report({"peak memory at the first frame", double(rss) / 1024, "MiB", "", 0, ""});
}

}  // namespace

int main(int argc, char **argv) {
    platform_memory_init();  // as the game starts
    std::string build = argc > 1 ? argv[1] : ".";
    // Sound mixes on SDL's dummy device unless the caller names a real one,
    // so the figures are the same on a machine without a sound card.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    start_renderer();
    // Must come before the benches, since the generated maps name this pack's tilesets.
    if (loadResources((build + "/assets.res").c_str())) return 1;
    bench_tick();
    bench_frame();
    for (double hz : {144.0, 30.0, 60.0, 75.0, 240.0}) bench_tick_rate(hz);
    bench_map(build);
    // After bench_map, the last user of the loaded pack and of the wide map's textures, and before
    // bench_pack, which loads packs itself.
    res_free_texture();
    res_free_map();
    res_free_collision();
    bench_pack(build);
    bench_startup(build);

    printf("\n%-36s %12s %8s   %-40s %12s %8s\n", "figure", "value", "unit", "compared with", "reference", "ratio");
    for (const figure &f : figures) {
        std::string ratio = "";
        char text[32] = "";
        // Figures without a reference carry 0, so this test also keeps the division from a zero
        // divisor.
        if (f.reference_value > 0) {
            snprintf(text, sizeof text, "%.3g", f.value / f.reference_value);
            ratio = text;
        }
        printf("%-36s %12.4g %8s   %-40s %12.4g %8s\n", f.name.c_str(), f.value, f.unit.c_str(), f.reference.c_str(),
               f.reference_value, ratio.c_str());
    }
    return 0;
}
