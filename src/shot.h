// SPDX-License-Identifier: Zlib
// Screenshots: the picture the player sees, kept as PNG files.
#pragma once

// The largest enlargement a screenshot is kept at.
constexpr int SHOT_MAX_SCALE = 16;

// Keeps the 160x90 picture, and the same with every game pixel as large as
// the window shows it at whole pixels ("-xN"; none when that is 1), where
// the system keeps the player's pictures; one info line says where. 0 ok;
// 1 with an error line.
int shot_take();
