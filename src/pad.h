// SPDX-License-Identifier: Zlib
// Gamepads through SDL's game-controller API: plugged in and out while the
// game runs, any number at once, their bits ORed with the keyboard's.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

// Pads open at once; a further pad is ignored until one is unplugged.
constexpr unsigned MAX_PADS = 16;
// The stick's dead zone: about a quarter of its range.
constexpr int PAD_DEAD_ZONE = 8192;

struct pad_slot {
    SDL_GameController *controller;  // null: the slot is free
    SDL_JoystickID id;
};

extern pad_slot pads[MAX_PADS];

// What a pad event asks of the game beyond its input bits.
enum pad_action { PAD_NONE = 0, PAD_PAUSE = 1, PAD_QUIT = 2, PAD_RESTART = 3, PAD_SCREENSHOT = 4 };

// Starts the game-controller subsystem and adds the mappings that packs
// carry ("gamecontrollerdb" members, in pack order). 0 ok; 1 when pads are
// not available, which the game survives.
int pad_init();

// Whether the event belongs to joysticks or controllers; such events are
// handled by pad_event and never reported as unknown.
bool pad_is_event(const SDL_Event &event);

// Opens and closes pads as they come and go; Start pauses, Back and
// Start held together quit.
pad_action pad_event(const SDL_Event &event);

// The input bits of every open pad together, read from their state now.
uint32_t pad_bits();

// Closes every pad and stops the subsystem.
void pad_shutdown();
