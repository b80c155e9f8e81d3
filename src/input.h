// SPDX-License-Identifier: Zlib
// The keyboard, the touch strips and the pads folded into the world's input
// bits; a press shorter than a tick still reaches the next tick.
#pragma once

#include "entity.h"

#include <SDL2/SDL.h>

#include <cstdint>

// The tick's input (a tick_input, in entity.h): built once a tick by
// input_tick, replaced by a replay's while one plays, read by the player.
extern tick_input input_now;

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

// The sources: keys held, fingers down (pads keep their own state).
extern uint32_t input_keyboard;
extern touch_table touch;
// The sources' bits after the last event, and the bits that went down since
// the last tick (a press shorter than a tick still reaches the world).
extern uint32_t input_seen;
extern uint32_t input_latched;

// What an event asks of the game beyond the input bits.
enum input_action {
    INPUT_ACTION_NONE,
    INPUT_ACTION_QUIT,        // window closed, Ctrl+Q, a pad's Back+Start
    INPUT_ACTION_PAUSE,       // P, Pause, a pad's Start: pause or resume
    INPUT_ACTION_FOCUS_LOST,  // the window lost the focus: pause
    INPUT_ACTION_FULLSCREEN,  // F11, Alt+Enter: fullscreen and back
    INPUT_ACTION_TAP,         // a finger touched the screen: a paused game plays on
    INPUT_ACTION_RESTART,     // R, a pad's Back+Y: the run starts again (with --timer)
    INPUT_ACTION_SCREENSHOT,  // F12, a pad's Back+left shoulder: the picture kept as PNG files
};

// Folds one event into the input sources and says what else it asks for.
input_action input_event(const SDL_Event &event);

// Call after each event: bits that went down since the last tick are
// latched, so that they count at the next tick even when already up again.
void input_latch();

// The input bits that the keyboard, the touch strips and the pads give now.
uint32_t input_sources();

// At each tick: the held bits from the sources, the pressed ones from the
// bits new since the last tick and the latched presses; into input_now.
void input_tick();

// While paused: the held bits follow the sources and nothing is pressed, so
// that a key that goes down during the pause and stays down is no press
// when play resumes.
void input_paused();
