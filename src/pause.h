// SPDX-License-Identifier: Zlib
// Pausing: the world stops, the picture stays under a veil, and a press
// made while paused never reaches the world.
#pragma once

extern bool game_paused;

// Pauses or resumes the world.
void pause_set(bool paused);
void pause_toggle();

// The veil over the frozen picture while paused: half brightness, or the
// fade's own veil where that is darker.
int pause_veil(bool fading, int fade_veil);
