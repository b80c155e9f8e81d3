// SPDX-License-Identifier: Zlib
// Whole levels played through the real frame loop with real key events.
#include "input.h"
#include "level.h"
#include "loader.h"
#include "player.h"
#include "playthrough.h"
#include "tilemap.h"
#include "world.h"

#include <gtest/gtest.h>

TEST(Playthrough, AScriptIsPlayedTickByTick) {
    start_default_game();
    std::vector<uint32_t> bits(40, 0);
    for (int t = 10; t < 30; t++) bits[size_t(t)] = INPUT_RIGHT;
    auto records = play(script(bits), 40);
    ASSERT_EQ(records.size(), 40u);
    EXPECT_EQ(records[10].input, uint32_t(INPUT_RIGHT));
    // Speed builds one unit a tick while the key is held, then brakes.
    EXPECT_EQ(records[29].x - records[28].x, 12);
    EXPECT_GT(records[39].x, records[10].x + 100);
    EXPECT_EQ(records[39].x, records[35].x);
}

TEST(Playthrough, RunsThroughTheLevelsThatGoRight) {
    struct {
        const char *level;
        int x, y;
        uint32_t next_width;
        int arrive_x, arrive_y;
    } cases[] = {
        {"untitled", 40, 64, 80, 44, 64},  // from the start to the caves
        {"caves", 44, 64, 40, 44, 304},
        {"peak", 44, 96, 100, 44, 64},
    };
    for (const auto &c : cases) {
        start_default_game_at(c.level, c.x, c.y);
        tile_map *start = tilemap;
        bool faded = false;
        auto records = play(run_right, 60 * 120, [&](const tick_record &r) {
            faded = faded || r.game_state == GAME_FADING_IN;
            return faded && r.game_state == GAME_PLAYING;
        });
        const tick_record &last = records.back();
        EXPECT_NE(tilemap, start) << c.level;
        EXPECT_EQ(last.map_width, c.next_width) << c.level << ": stopped at x " << last.x / 16 << ", health "
                                                << last.health;
        EXPECT_NEAR(last.x / 16, c.arrive_x, 2) << c.level;
        EXPECT_NEAR(last.y / 16, c.arrive_y, 2) << c.level;
        EXPECT_GT(last.health, 0) << c.level;
    }
}

namespace {

struct platform {
    int row, x0, x1;  // tile row and first and last column of a floor
};

// Floors of the live map: runs of solid tiles with free space above.
std::vector<platform> platforms() {
    std::vector<platform> found;
    for (int row = int(tilemap->height) - 2; row >= 1; row--) {
        int start = -1;
        for (int x = 0; x <= int(tilemap->width); x++) {
            bool floor = x < int(tilemap->width) && (tilemap_tile_raw(tilemap, unsigned(x), unsigned(row)) & TILE_SOLID) &&
                         !(tilemap_tile_raw(tilemap, unsigned(x), unsigned(row - 1)) & TILE_SOLID);
            if (floor && start < 0) start = x;
            if (!floor && start >= 0) {
                // A grate of up to four tiles catches a fall; it is no floor of
                // the climb.
                if (x - 1 > start + 3) found.push_back({row, start, x - 1});
                start = -1;
            }
        }
    }
    return found;
}

}  // namespace

TEST(Playthrough, EveryTowerFloorCanBeReachedFromTheOneBelow) {
    start_default_game_at("tower", 32, 304);
    std::vector<platform> floors = platforms();
    int climbed = 0;
    for (const platform &upper : floors) {
        // The floor two rows below that lies beside it, if any.
        for (const platform &lower : floors) {
            if (lower.row != upper.row + 2 || lower.x0 > upper.x1 + 4 || upper.x0 > lower.x1 + 4) continue;
            if (lower.x0 >= 1 && lower.x1 <= 38 && lower.x1 - lower.x0 > 30) continue;  // the ground floor
            int d = upper.x0 > lower.x1 ? 1 : upper.x1 < lower.x0 ? -1 : 0;
            if (d == 0) continue;
            int edge = d > 0 ? lower.x1 * 8 + 4 : lower.x0 * 8 + 4;
            int start = edge - d * 24;
            // Any hold of the jump, from the shortest to the longest, lands:
            // the climb asks for no narrow window of timing.
            std::string missed;
            for (int hold = 10; hold <= 58; hold += 6) {
                start_default_game_at("tower", start, lower.row * 8);
                entities_free(&entities);  // the climb alone, without enemies
                bool jumped = false, landed = false;
                int held_for = 0;
                for (int t = 0; t < 240 && !landed; t++) {
                    const entity &p = entities.player;
                    int px = p.x / 16;
                    if (!jumped && (d > 0 ? px >= edge : px <= edge)) jumped = true;
                    uint32_t bits = (d > 0 ? INPUT_RIGHT : INPUT_LEFT) | (jumped && held_for < hold ? INPUT_JUMP : 0u);
                    if (jumped) held_for++;
                    input_now.pressed = bits & ~input_now.held;
                    input_now.held = bits;
                    game_update();
                    landed = jumped && t > 5 && (p.state == PLAYER_IDLE || p.state == PLAYER_RUN) && p.y / 16 == upper.row * 8;
                }
                if (!landed) missed += " " + std::to_string(hold);
            }
            EXPECT_EQ(missed, "") << "from row " << lower.row << " (" << lower.x0 << ".." << lower.x1 << ") to row "
                                  << upper.row << " (" << upper.x0 << ".." << upper.x1 << "), holding the jump for" << missed
                                  << " ticks";
            climbed++;
        }
    }
    EXPECT_GE(climbed, 12);
}
