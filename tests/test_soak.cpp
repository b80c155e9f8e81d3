// SPDX-License-Identifier: Zlib
// A long run of the real world on every default level: random but seeded
// input, warps taken, enemies fought, the player kept alive. Tables stay
// within their capacities and the heap stays flat throughout.
#include "fixture.h"
#include "input.h"
#include "level.h"
#include "loader.h"
#include "main.h"
#include "playthrough.h"
#include "tilemap.h"
#include "walker.h"
#include "world.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define ZOBRIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOBRIT_ASAN 1
#endif
#endif
#ifdef ZOBRIT_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace {

size_t heap_in_use() {
#ifdef ZOBRIT_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

long soak_ticks() {
    const char *env = getenv("ZOBRIT_SOAK_TICKS");
#ifdef ZOBRIT_SHORT_RUNS
    constexpr long full = 100000;
#else
    constexpr long full = 1000000;
#endif
    return env ? atol(env) : full;
}

}  // namespace

TEST(Soak, AMillionTicksOnEveryLevel) {
    struct {
        const char *level;
        int x, y;
    } starts[] = {{"untitled", 40, 64}, {"caves", 24, 64}, {"tower", 32, 304},
                  {"peak", 32, 96},     {"dunes", 24, 64}, {"foundry", 24, 64}};
    for (const auto &s : starts) {
        start_default_game_at(s.level, s.x, s.y);
        uint64_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return uint32_t(seed >> 33);
        };
        uint32_t held = 0;
        size_t heap_after_warm_up = 0;
        int warps = 0, kills = 0;
        long fight_until = -1;
        const entity *foe = nullptr;
        for (long t = 0; t < soak_ticks(); t++) {
            if (t < fight_until && foe->state) {
                // After the walker, swinging: closer when it is more than a
                // sword away, else a tap toward it now and then to face it.
                const int dx = foe->x / 16 - entities.player.x / 16;
                const uint32_t toward = dx < 0 ? uint32_t(INPUT_LEFT) : uint32_t(INPUT_RIGHT);
                held = (std::abs(dx) > 10 || t % 16 == 0 ? toward : 0u) | ((t / 4) % 2 ? uint32_t(INPUT_ATTACK) : 0u);
            } else if (t % 8 == 0) {
                // Mostly run right, jump and swing; sometimes anything at all.
                uint32_t r = next();
                held = r % 4 == 0 ? r & 63 : (INPUT_RIGHT | (r & (INPUT_JUMP | INPUT_ATTACK)));
            }
            input_now.pressed = held & ~input_now.held;
            input_now.held = held;
            entities.player.health = 3;  // the harness keeps the player alive
            uint32_t live = entities.actor_count;
            ASSERT_EQ(game_update(), 0);
            kills += int(live - entities.actor_count);
            ASSERT_LE(entities.actor_count, MAX_ACTORS);
            ASSERT_LE(entities.projectile_count, MAX_PROJECTILES);
            ASSERT_LE(entities.particle_count, MAX_PARTICLES);
            ASSERT_LE(entities.warp_count, MAX_WARPS);
            if (game_state == GAME_FADING_OUT) {
                warps++;
                fight_until = -1;
                while (game_state != GAME_PLAYING) ASSERT_EQ(frame_pass(), 0);
            }
            // Now and then the harness carries the player into a warp, so
            // that every level is left and entered many times.
            if (t % 20000 == 19999 && entities.warp_count) {
                const warp &w = entities.warps[next() % entities.warp_count];
                if (w.map) {
                    entities.player.x = (w.x + w.width / 2) * 16;
                    entities.player.y = (w.y + w.height - 1) * 16;
                    entities.player.vx = entities.player.vy = 0;
                }
            }
            // And now and then beside a walker, to fight it for ten seconds:
            // enemies are beaten on every level, however the random running
            // goes.
            if (t % 20000 == 9999) {
                for (uint32_t i = 0, seen = 0; i < MAX_ACTORS && seen < entities.actor_count; i++) {
                    const entity &a = entities.actors[i];
                    if (!a.state) continue;
                    seen++;
                    if (a.free != walker_free) continue;
                    entities.player.x = a.x - 10 * 16;
                    entities.player.y = a.y;
                    entities.player.vx = entities.player.vy = 0;
                    foe = &a;
                    fight_until = t + 600;
                    break;
                }
            }
            if (t == 100000) heap_after_warm_up = heap_in_use();
        }
        if (heap_after_warm_up) {
            size_t now = heap_in_use();
            EXPECT_LT(now, heap_after_warm_up + 512 * 1024) << s.level << ": the heap grew from " << heap_after_warm_up
                                                           << " to " << now;
        }
        EXPECT_GT(warps, 0) << s.level;
        EXPECT_GT(kills, 0) << s.level;
        RecordProperty(std::string(s.level) + "_warps", warps);
        RecordProperty(std::string(s.level) + "_kills", kills);
        entities_free(&entities);
        tilemap_free(tilemap);
        tilemap = nullptr;
    }
}
