// SPDX-License-Identifier: Zlib
// The player's controls: which key and which pad buttons give each input
// bit. The game's own layout first, then each pack's "controls" member in
// the order the packs were loaded, then --keys and --pad. A binding that
// takes a key (or a button) from another action gives that action the one
// the bound action had, so every action keeps a way to reach it.
#pragma once

#include "entity.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The packs' members (CONTROLS_MEMBER, in loader.h) are lines
// "key ACTION NAME" and "pad ACTION BUTTON": SDL's key names, pad buttons as
// SDL names them or by place (south, east, west, north); '#' starts a
// comment line.

// The scancode of each input bit's key, in bit order.
extern uint32_t controls_keys[INPUT_BIT_COUNT];
// The input bit each pad button gives (0 for none).
extern std::array<uint32_t, SDL_CONTROLLER_BUTTON_MAX> controls_buttons;

// The action of a name ("jump"), as an input bit; 0 for none.
uint32_t controls_action(const char *name, size_t length);

// Applies a list "ACTION:NAME,ACTION:NAME" of key bindings (pad false) or pad
// bindings (pad true). 0 ok; 1 with the first entry that cannot be used in
// why, and nothing applied.
struct why_buffer;
int controls_bind_list(const char *text, bool pad, why_buffer *why);

// Applies a controls member's text; a line that cannot be used is left out,
// said with a warn line naming where (null: nothing said), and so are the
// lines past CONTROLS_MAX_LINES. Returns how many lines were left out.
constexpr unsigned CONTROLS_MAX_LINES = 256;
unsigned controls_bind_text(const char *text, size_t size, const char *where);

// Remembers the command line's lists (either may be null), checked as
// controls_bind_list checks them. 0 ok; 1 with the error line said.
int controls_set_options(const char *keys, const char *pad);

// The game's own layout again, the command line's lists forgotten.
void controls_reset();

// The layout the game plays with: its own, the packs' members, then the
// command line's lists. Called once the packs are loaded (and again when
// they are read again).
void controls_apply();
