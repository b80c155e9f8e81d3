// SPDX-License-Identifier: Zlib
// A pack's sound as the game meets it: decoded as an effect when the device
// opens, streamed as a level's music.
#include "loader.h"
#include "sound.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (const char *name : {"sfx/fuzz", "music/fuzz"}) {
        void *copy = malloc(size ? size : 1);
        if (!copy) abort();
        memcpy(copy, data, size);
        res_push_sound({copy, size}, strdup(name));
    }
    if (sound_init(80) == 0) {
        sound_tick();
        sound_play("sfx/fuzz");
        sound_music_start("fuzz");
        sound_music_fade_out();
    }
    sound_shutdown();
    res_free_sound();
    return 0;
}
