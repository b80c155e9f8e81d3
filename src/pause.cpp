// SPDX-License-Identifier: Zlib
#include "pause.h"

#include "input.h"
#include "sound.h"

bool game_paused;

namespace {

// Half brightness.
constexpr int PAUSE_VEIL = 128;

}  // namespace

void pause_set(bool paused) {
    if (paused != game_paused) input_latched = 0;  // a press made while paused does not reach the world
    game_paused = paused;
    sound_duck(paused);
}

void pause_toggle() { pause_set(!game_paused); }

int pause_veil(bool fading, int fade_veil) { return fading && fade_veil > PAUSE_VEIL ? fade_veil : PAUSE_VEIL; }
