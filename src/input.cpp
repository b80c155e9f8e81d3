// SPDX-License-Identifier: Zlib
#include "input.h"

#include "controls.h"
#include "pad.h"
#include "util.h"

#include <cstdio>

// input_event changes the key and finger state, input_latch then compares the combined bits with
// input_seen and collects new presses, and input_tick turns both into input_now and empties the
// latch.
tick_input input_now;
uint32_t input_keyboard;
touch_table touch;
uint32_t input_seen;
uint32_t input_latched;

namespace {

// Rebuilt from all held fingers rather than cleared bit by bit, so when two fingers share a strip
// and one lifts, the bit stays. The width is five strips: x = 0.7 gives 3.5, column 3, attack. The
// middle strip gives nothing.
void touch_recompute() {
    touch.bits = 0;
    for (uint64_t i = 0; i < touch.count; i++) {
        const finger &f = touch.fingers[i];
        if (!f.down) continue;
        float product = f.x * 5.0f;
        int column = int(product);
        switch (column) {
        case 0: touch.bits |= INPUT_LEFT; break;
        case 1: touch.bits |= INPUT_RIGHT; break;
        case 3: touch.bits |= INPUT_ATTACK; break;
        case 4: touch.bits |= INPUT_JUMP; break;
        default: break;
        }
    }
}

// The slot of a held finger, or null when that finger is not down.
finger *touch_held(SDL_FingerID id) {
    // A lifted finger leaves its id in the slot, so the id counts only together with down.
    for (uint64_t i = 0; i < touch.count; i++)
        if (touch.fingers[i].down && touch.fingers[i].id == id) return &touch.fingers[i];
    return nullptr;
}

// The slot for a finger going down: its own when it is already held, else a
// free one; null when every slot is held (the finger is ignored).
finger *touch_claim(SDL_FingerID id) {
    if (finger *held = touch_held(id)) return held;
    for (unsigned i = 0; i < MAX_FINGERS; i++) {
        finger *f = &touch.fingers[i];
        if (f->down) continue;
        // count only grows; slots of lifted fingers below it stay in the table and are passed over
        // by their down field.
        if (i >= touch.count) touch.count = i + 1;
        f->id = id;
        return f;
    }
    return nullptr;
}

void touch_motion(finger *f, const SDL_TouchFingerEvent &event) {
    f->x = event.x;
    f->y = event.y;
    printf("%llu %llu %f %f\n", (unsigned long long)event.touchId, (unsigned long long)event.fingerId,
           double(event.x), double(event.y));
    touch_recompute();
}

// Keys of the game itself rather than of the world: pause, fullscreen, the
// runner's restart and the screenshot.
// Called only for keys bound to no input bit, which keep that meaning.
input_action game_key(const SDL_Keysym &key) {
    if (key.scancode == SDL_SCANCODE_P || key.scancode == SDL_SCANCODE_PAUSE) return INPUT_ACTION_PAUSE;
    // Enter without Alt asks for nothing.
    if (key.scancode == SDL_SCANCODE_F11 ||
        ((key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) && (key.mod & KMOD_ALT)))
        return INPUT_ACTION_FULLSCREEN;
    if (key.scancode == SDL_SCANCODE_R) return INPUT_ACTION_RESTART;
    if (key.scancode == SDL_SCANCODE_F12) return INPUT_ACTION_SCREENSHOT;
    return INPUT_ACTION_NONE;
}

}  // namespace

input_action input_event(const SDL_Event &event) {
    switch (event.type) {
    case SDL_QUIT:
        util_say("quitting...\n");
        return INPUT_ACTION_QUIT;
    case SDL_WINDOWEVENT:
        if (event.window.event < SDL_WINDOWEVENT_SHOWN || event.window.event > SDL_WINDOWEVENT_HIT_TEST)
            util_say("window %u event %i\n", event.window.windowID, int(event.window.event));
        return event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ? INPUT_ACTION_FOCUS_LOST : INPUT_ACTION_NONE;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // Auto-repeat would otherwise toggle pause again and again while P is held.
        if (event.key.repeat) return INPUT_ACTION_NONE;
        bool down = event.type == SDL_KEYDOWN;
        // Tested before the bindings, so Ctrl+Q quits even when that key is bound. It uses the
        // key's symbol, which follows the keyboard layout, while bindings compare scancodes.
        if (down && event.key.keysym.sym == SDLK_q && (event.key.keysym.mod & (KMOD_LCTRL | KMOD_RCTRL)))
            return INPUT_ACTION_QUIT;
        bool bound = false;
        // No break at a match: one key may be bound to several bits, and all of them change
        // together.
        for (unsigned i = 0; i < INPUT_BIT_COUNT; i++) {
            if (uint32_t(event.key.keysym.scancode) != controls_keys[i]) continue;
            bound = true;
            if (down) input_keyboard |= 1u << i;
            else input_keyboard &= ~(1u << i);
        }
        return down && !bound ? game_key(event.key.keysym) : INPUT_ACTION_NONE;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_MULTIGESTURE:
    case SDL_CLIPBOARDUPDATE:
    case SDL_AUDIODEVICEADDED:  // the sound module opens its device once, at start
    case SDL_AUDIODEVICEREMOVED:
    case SDL_APP_TERMINATING:  // a page being left, a phone's app going away
    case SDL_APP_LOWMEMORY:
    case SDL_APP_WILLENTERBACKGROUND:
    case SDL_APP_DIDENTERBACKGROUND:
    case SDL_APP_WILLENTERFOREGROUND:
    case SDL_APP_DIDENTERFOREGROUND:
        return INPUT_ACTION_NONE;
    case SDL_FINGERDOWN: {
        finger *f = touch_claim(event.tfinger.fingerId);
        if (!f) return INPUT_ACTION_NONE;
        // Set before touch_motion, whose recompute skips fingers that are not down.
        f->down = 1;
        touch_motion(f, event.tfinger);
        return INPUT_ACTION_TAP;
    }
    case SDL_FINGERMOTION: {
        // Null for a finger ignored at its press because the table was full; its motion is ignored
        // too.
        finger *f = touch_held(event.tfinger.fingerId);
        if (f) touch_motion(f, event.tfinger);
        return INPUT_ACTION_NONE;
    }
    case SDL_FINGERUP: {
        finger *f = touch_held(event.tfinger.fingerId);
        if (!f) return INPUT_ACTION_NONE;
        f->down = 0;
        touch_recompute();
        return INPUT_ACTION_NONE;
    }
    default:
        if (pad_is_event(event)) {
            switch (pad_event(event)) {
            case PAD_QUIT: return INPUT_ACTION_QUIT;
            case PAD_PAUSE: return INPUT_ACTION_PAUSE;
            case PAD_RESTART: return INPUT_ACTION_RESTART;
            case PAD_SCREENSHOT: return INPUT_ACTION_SCREENSHOT;
            case PAD_NONE: return INPUT_ACTION_NONE;
            }
        }
        util_say("unknown event type %i\n", int(event.type));
        return INPUT_ACTION_NONE;
    }
}

// A bit held by two sources, such as a key and a finger, stays set until both let go.
uint32_t input_sources() { return touch.bits | input_keyboard | pad_bits(); }

void input_latch() {
    const uint32_t now = input_sources();
    // A quick tap of bit 4 between ticks: going down latches 4, going up only clears input_seen,
    // and the next tick reports pressed 4 with held 0.
    input_latched |= now & ~input_seen;
    input_seen = now;
}

void input_tick() {
    const uint32_t previous = input_now.held;
    input_now.held = input_sources();
    // The latch also catches a key released and pressed again between two ticks, which is held at
    // both and so shows no change in the held bits.
    input_now.pressed = (input_now.held & ~previous) | input_latched;
    input_latched = 0;
}

void input_paused() {
    input_now = {input_sources(), 0};
    // Drops presses latched before or during the pause, so they do not fire at the first tick
    // after it.
    input_latched = 0;
}
