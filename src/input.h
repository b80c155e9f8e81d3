// SPDX-License-Identifier: Zlib
// The keyboard, the touch strips and the pads folded into the world's input
// bits; a press shorter than a tick still reaches the next tick.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

// What an event asks of the game beyond the input bits.
enum input_action {
    INPUT_ACTION_NONE,
    INPUT_ACTION_QUIT,        // window closed, Ctrl+Q, a pad's Back+Start
    INPUT_ACTION_PAUSE,       // P, Pause, a pad's Start: pause or resume
    INPUT_ACTION_FOCUS_LOST,  // the window lost the focus: pause
    INPUT_ACTION_FULLSCREEN,  // F11, Alt+Enter: fullscreen and back
};

// Folds one event into the input sources and says what else it asks for.
input_action input_event(const SDL_Event &event);

// Call after each event: bits that went down since the last tick are
// latched, so that they count at the next tick even when already up again.
void input_latch();

// The input bits that the keyboard, the touch strips and the pads give now.
uint32_t input_sources();

// At each tick: input_held from the sources, input_pressed from the bits
// new since the last tick and the latched presses.
void input_tick();

// While paused: the held bits follow the sources and nothing is pressed, so
// that a key that goes down during the pause and stays down is no press
// when play resumes.
void input_paused();
