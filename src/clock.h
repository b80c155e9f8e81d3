// SPDX-License-Identifier: Zlib
// Clocks: a place in a level where the run's time is shown, as it was when
// the player entered the level (the end of the way, say, shows the time the
// way took), drawn with the digits of the timer.
#pragma once

#include "entity.h"

// The world's clock record, with the run's time now; a level shows its
// first clock, so later ones read their properties into a scratch record.
level_clock *clock_new(world *w);
// "x" and "y": pixels, the middle of the time's bottom edge; 1 otherwise.
int clock_property(level_clock *c, const char *key, const char *value);
