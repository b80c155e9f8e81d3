// SPDX-License-Identifier: Zlib
#include "playthrough.h"

#include "fixture.h"
#include "level.h"
#include "loader.h"
#include "util.h"
#include "main.h"
#include "player.h"
#include "tilemap.h"

#include <stdexcept>
#include <string>

namespace {

void push_key(SDL_Scancode code, bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

}  // namespace

void start_default_game() { start_default_game_at("untitled", 40, 64); }

void start_default_game_at(const char *level, int x, int y) {
    headless_start();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (loadResources(ZOBRIT_BUILD_DIR "/assets.res")) throw std::runtime_error("default pack");
    particle_tex = static_cast<SDL_Texture *>(res_get_texture("particles").data);
    why_buffer why = {};
    if (level_enter(level, x, y, &why)) throw std::runtime_error(std::string(level) + ": " + why.text);
}

std::vector<tick_record> play(const std::function<uint32_t(int, const world &)> &driver, int max_ticks,
                              const std::function<bool(const tick_record &)> &stop) {
    std::vector<tick_record> records;
    uint32_t held = 0;
    for (int t = 0; t < max_ticks; t++) {
        uint32_t want = driver(t, entities) & 63;
        for (unsigned i = 0; i < 6; i++) {
            uint32_t bit = 1u << i;
            if ((want ^ held) & bit) push_key(SDL_Scancode(keybinds[i]), want & bit);
        }
        held = want;
        int ended = frame_pass();
        const entity &p = entities.player;
        records.push_back({t, want, p.x, p.y, p.state, p.health, game_state, tilemap->width, tilemap->height});
        if (ended || (stop && stop(records.back()))) break;
    }
    return records;
}

std::function<uint32_t(int, const world &)> script(std::vector<uint32_t> bits) {
    return [bits = std::move(bits)](int t, const world &) { return size_t(t) < bits.size() ? bits[size_t(t)] : 0u; };
}
