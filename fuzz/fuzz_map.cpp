// SPDX-License-Identifier: Zlib
// A map's bytes entered as a level (the tile map, then the entity section),
// then a few ticks and a frame of that world.
#include "display.h"
#include "fuzz_common.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "tilemap.h"
#include "world.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void start() {
    static bool started = false;
    if (started) return;
    started = true;
    fuzz_start_renderer();
    funs_init();
    // Two tilesets the maps can name, with collision tables.
    SDL_Texture *t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, 128, 16);
    res_push_texture({t, 0}, strdup("t"));
    uint32_t *words = static_cast<uint32_t *>(calloc(32, sizeof(uint32_t)));
    for (int i = 0; i < 32; i++) words[i] = uint32_t(i % 8);
    res_push_collision({words, 32}, strdup("t"));
    uint32_t *edge_words = static_cast<uint32_t *>(calloc(20, sizeof(uint32_t)));
    res_push_collision({edge_words, 20}, strdup("e"));
    framebuffer = SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, 160, 90);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    start();
    // The map data stays alive while its level is live, as map blobs do.
    std::vector<char> copy(data, data + size);
    next_entities.player = {};
    if (level_enter_bytes(copy.data(), copy.size(), "fuzz", 40, 64, nullptr) == 0) {
        for (int i = 0; i < 30; i++) {
            input_now.held = uint32_t(i * 7) & 63;
            input_now.pressed = input_now.held & 32;
            if (game_update()) break;
        }
        int cam_x, cam_y;
        camera_position(&cam_x, &cam_y);
        game_render(framebuffer, cam_x, cam_y);
        entities_free(&entities);
        tilemap_free(tilemap);
        tilemap = nullptr;
    }
    game_state = GAME_PLAYING;
    return 0;
}
