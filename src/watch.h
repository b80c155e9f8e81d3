// SPDX-License-Identifier: Zlib
// Playing a level while it is being made (--watch): the packs are looked at
// a few times a second, and when one has been written anew every pack is
// read again and the live level entered again, the player where it stands.
// A pack that cannot be used, or a level that no longer loads, leaves the
// game on the packs it had.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint64_t WATCH_EVERY_MS = 250;

// Starts watching the packs the game has just loaded, in their order.
// 0 ok; 1 with the line said when one cannot be read.
int watch_begin(const std::vector<std::string> &packs);

// Looks at the packs when WATCH_EVERY_MS have passed since the last look
// (now in milliseconds). A pack counts as changed once it differs from what
// was read and has stayed the same for one look, so a pack still being
// written is not read half-way. 1 when the game cannot go on.
int watch_look(uint64_t now_ms);

// Whether packs are being watched.
bool watch_on();

void watch_end();
