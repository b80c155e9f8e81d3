// SPDX-License-Identifier: Zlib
// A human's limits, as the whole-run bot keeps them and the kept run is
// held to: a decision (a way, a jump) lasts at least a reaction, a swing is
// a short tap, and no decision needs to land on one tick.
#pragma once

constexpr int RUN_DECISION_TICKS = 12;  // 200 ms
constexpr int RUN_TAP_TICKS = 6;        // 100 ms
constexpr int RUN_JITTER_TICKS = 2;     // a decision this much early or late still works
