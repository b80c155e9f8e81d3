// SPDX-License-Identifier: Zlib
#include "enemy.h"
#include "fixture.h"
#include "walker.h"
#include "world.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A 40-tile floor (row 8, feet at y 64) between walls, with an optional
// marker tile in the floor's top row at tile column 30 (and, when given, a
// second one at column 9 for the way back).
std::vector<std::string> floor_with(char marker, char left_marker = '#') {
    // A tile is 8 pixels wide and high, so row 8 starts at y 64 and column 30 covers x 240..247.
    std::vector<std::string> rows(12, std::string(40, '.'));
    for (int y = 8; y < 12; y++) rows[size_t(y)] = std::string(40, '#');
    if (marker != '#') rows[8][30] = marker;
    if (left_marker != '#') rows[8][9] = left_marker;
    // The walls go in last and through every row, so a walker cannot leave the level sideways.
    for (auto &row : rows) row[0] = row[39] = '#';
    return rows;
}

// Fixture for walkers driven by hand: a test loads a small level, then calls walker_update itself,
// one call per tick. Positions and distances are in sixteenths of a pixel, while the level's
// properties and the player's start are given in pixels.
class Walker : public ::testing::Test {
protected:
    void SetUp() override { headless_start(); }
    // Placed on the surface, a walker sinks and lands within a few updates.
    static void land(entity &w) {
        // The bound of 50 ends the loop if the walker finds no ground. A failed ASSERT here
        // returns from this helper, not from the test that called it.
        for (int i = 0; i < 50 && w.state == WALKER_FALL; i++) walker_update(&w);
        ASSERT_NE(w.state, uint32_t(WALKER_FALL));
    }
    // The default player at x 4 is 96 pixels, or 1536 units, from a walker at x 100. That is
    // beyond the 1024 units at which a default walker notices it, so such a walker is left to
    // patrol.
    entity &spawn(const std::vector<std::string> &rows, const std::string &props, int player_x = 4,
                  int player_y = 64) {
        load_level(rows, props, player_x, player_y);
        return entities.actors[0];
    }
};

}  // namespace

TEST_F(Walker, FallsThenPatrolsOnLanding) {
    entity &w = spawn(floor_with('#'), entity_group("walker", {{"x", "100"}, {"y", "40"}}));
    EXPECT_EQ(w.state, uint32_t(WALKER_FALL));
    std::vector<int> vy;
    // The size check stops the loop if the walker misses the floor; the speeds collected show that
    // a fall gains 1 per update.
    while (w.state == WALKER_FALL && vy.size() < 100) {
        walker_update(&w);
        vy.push_back(w.vy);
    }
    EXPECT_EQ(vy[0], 1);
    EXPECT_EQ(vy[1], 2);
    EXPECT_EQ(w.state, uint32_t(WALKER_PATROL));
    // It lands exactly on the surface, not some units inside the floor.
    EXPECT_EQ(w.y, 64 * 16);
    EXPECT_EQ(w.src.x, 0);  // the walk cycle
}

TEST_F(Walker, PatrolTurnsBeforeWhatItCannotWalkOn) {
    // A gap, a hazard, a solid hazard and a semisolid each end the ground,
    // looking the way the walker goes: right first, then back to the left.
    for (char marker : {'.', '^', '=', '-'}) {
        // The left marker also keeps the walker away from the player at x 4: at x 80 it is still
        // 76 pixels, or 1216 units, off, so the way back is not cut short by an alert.
        entity &w = spawn(floor_with(marker, marker),
                          entity_group("walker", {{"x", "200"}, {"y", "64"}, {"idle time", "10"}}));
        auto *d = static_cast<walker_data *>(w.ext);
        int guard = 0;
        while (w.state != WALKER_IDLE && guard++ < 1000) walker_update(&w);
        ASSERT_EQ(w.state, uint32_t(WALKER_IDLE)) << marker;
        EXPECT_LT(w.x / 16, 240) << marker;       // stopped before the marker at 240..247
        EXPECT_GE(w.x / 16 + 10, 232) << marker;  // within 10 pixels of its edge
        // Ten updates use up the idle time of 10, after which the walker patrols the other way.
        for (int i = 0; i < 10; i++) walker_update(&w);
        EXPECT_EQ(w.state, uint32_t(WALKER_PATROL)) << marker;
        EXPECT_EQ(d->direction, -1) << marker;
        // The way back gets its own budget of 1000 updates.
        guard = 0;
        while (w.state != WALKER_IDLE && guard++ < 1000) walker_update(&w);
        ASSERT_EQ(w.state, uint32_t(WALKER_IDLE)) << marker;
        EXPECT_GE(w.x / 16, 80) << marker;       // stopped after the marker at 72..79
        EXPECT_LE(w.x / 16 - 10, 88) << marker;  // within 10 pixels of its edge
        EXPECT_EQ(w.y, 64 * 16) << marker;       // still on the floor
    }
}

TEST_F(Walker, PatrolAcceleratesToSixteen) {
    // The player stands at x 310 because the default place, 36 pixels or 576 units from this
    // walker, would alert it and end the patrol.
    entity &w = spawn(floor_with('#'), entity_group("walker", {{"x", "40"}, {"y", "64"}}), 310);
    land(w);
    std::vector<int> vx;
    for (int i = 0; i < 18; i++) {
        walker_update(&w);
        vx.push_back(w.vx);
    }
    // Speed grows by 1 per update, so the sixteenth reaches 16; the two updates after it show that
    // it stays there.
    EXPECT_EQ(vx[0], 1);
    EXPECT_EQ(vx[15], 16);
    EXPECT_EQ(vx[17], 16);
}

TEST_F(Walker, ZeroIdleTimeWaitsForThePlayer) {
    entity &w = spawn(floor_with('.'), entity_group("walker", {{"x", "230"}, {"y", "64"}, {"idle time", "0"}}));
    // The walker starts 10 pixels before the gap and soon stops. An idle time of 0 means no time
    // limit, not one that has already run out, so it is still idle after 400 updates.
    for (int i = 0; i < 400; i++) walker_update(&w);
    EXPECT_EQ(w.state, uint32_t(WALKER_IDLE));
}

TEST_F(Walker, ApproachesThenHoldsItsDistance) {
    // Player 60 pixels to the right, at the same height.
    entity &w = spawn(floor_with('#'), entity_group("walker", {{"x", "100"}, {"y", "64"}}), 160, 64);
    land(w);
    walker_update(&w);  // notices: 960 units is under 1024
    EXPECT_EQ(w.state, uint32_t(WALKER_ALERT));
    walker_update(&w);
    EXPECT_EQ(w.state, uint32_t(WALKER_APPROACH));
    int guard = 0;
    while (w.state == WALKER_APPROACH && guard++ < 200) walker_update(&w);
    EXPECT_EQ(w.state, uint32_t(WALKER_ALERT));
    // The approach ends once the distance is under 640 units, which is 40 pixels.
    EXPECT_LE(160 * 16 - w.x, 639);
    // Going back to alert starts a fresh wait of 120.
    EXPECT_EQ(w.state_time, 120);
    EXPECT_EQ(w.facing, 1);
}

// At 10 pixels, or 160 units, the player is inside the 640 units the walker wants to keep. The
// first update raises the alert and the second picks the retreat, which lasts until the distance
// is over 640.
TEST_F(Walker, RetreatsFromAClosePlayer) {
    entity &w = spawn(floor_with('#'), entity_group("walker", {{"x", "100"}, {"y", "64"}}), 110, 64);
    land(w);
    walker_update(&w);
    walker_update(&w);
    EXPECT_EQ(w.state, uint32_t(WALKER_RETREAT));
    EXPECT_EQ(static_cast<walker_data *>(w.ext)->direction, -1);
    int guard = 0;
    while (w.state == WALKER_RETREAT && guard++ < 200) walker_update(&w);
    EXPECT_EQ(w.state, uint32_t(WALKER_ALERT));
    EXPECT_GT(110 * 16 - w.x, 640);
}

TEST_F(Walker, ShootsOnlyAtThePlayersHeight) {
    struct {
        int player_y;
        bool fires;
    } cases[] = {{64, true}, {67, true}, {68, false}, {60, false}};
    // Each case loads the level anew, so the shots of the first two cases do not count in the last
    // two, which expect none.
    for (const auto &c : cases) {
        // The short delays of 2 and 3 let a whole attack fit in the eight updates below.
        entity &w = spawn(floor_with('#'),
                          entity_group("walker", {{"x", "100"}, {"y", "64"}, {"attack delay", "2"},
                                                  {"attack delay 2", "3"}, {"detection range", "200"},
                                                  {"give up range", "300"}}),
                          140, 64);
        land(w);
        walker_update(&w);  // alert
        // The player changes height after the alert, so the height tests the shot and not the
        // noticing. An offset of 3 pixels down still fires; 4 pixels either way does not.
        entities.player.y = c.player_y * 16;
        for (int i = 0; i < 8; i++) walker_update(&w);
        EXPECT_EQ(entities.projectile_count > 0, c.fires) << c.player_y;
        if (c.fires) {
            const projectile &b = entities.projectiles[0];
            EXPECT_EQ(b.vx, 16);  // it stood still when it fired
            EXPECT_EQ(b.vy, 0);
            // The bullet leaves 48 units, or 3 pixels, above the walker's feet.
            EXPECT_EQ(b.y, w.y - 48);
            EXPECT_EQ(b.timer, 300);
            EXPECT_EQ(w.state, uint32_t(WALKER_ALERT));
        } else {
            // At the wrong height the walker holds its aim instead of firing or going back to
            // alert.
            EXPECT_EQ(w.state, uint32_t(WALKER_AIM));
            EXPECT_EQ(w.src.x, 80);  // the wind-up frame
        }
    }
}

TEST_F(Walker, BulletCarriesTheWalkersSpeed) {
    entity &w = spawn(floor_with('#'), entity_group("walker", {{"x", "100"}, {"y", "64"}}), 300, 64);
    // Setting the state by hand skips the approach; with a state time of 1 the next update fires.
    // The bullet's own 16 plus the walker's 5 makes 21.
    w.state = WALKER_AIM;
    w.state_time = 1;
    w.vx = 5;
    walker_update(&w);
    ASSERT_EQ(entities.projectile_count, 1u);
    EXPECT_EQ(entities.projectiles[0].vx, 21);
}

TEST_F(Walker, NegativeRangesWrapToHuge) {
    // The distance is 140 pixels, or 2240 units, well over the default 1024, so an alert can come
    // only from the property: -1 acts as a huge unsigned range.
    entity &w = spawn(floor_with('#'), entity_group("walker", {{"x", "100"}, {"y", "64"}, {"detection range", "-1"}}),
                      30 * 8, 64);
    land(w);
    walker_update(&w);
    EXPECT_EQ(w.state, uint32_t(WALKER_ALERT));  // 140 pixels away, still detected
}

TEST_F(Walker, DiesOnTheUpdateAfterItsLastHit) {
    entity &w = spawn(floor_with('#'), entity_group("walker", {{"x", "100"}, {"y", "64"}}));
    w.health = 1;
    // The hit takes the last health and starts 60 ticks of invulnerability, but the walker stays
    // in its slot until its next update.
    enemy_hurt(&w, 1);
    EXPECT_EQ(w.health, 0);
    EXPECT_EQ(entities.particle_count, 4u);
    enemy_hurt(&w, 1);  // invulnerable: nothing
    EXPECT_EQ(entities.particle_count, 4u);
    EXPECT_EQ(w.invuln, 60);
    // A result of 1 reports the death. That update has also released the walker's extra data and
    // cleared its slot, which w still refers to.
    EXPECT_EQ(walker_update(&w), 1);
    EXPECT_EQ(w.state, 0u);
    EXPECT_EQ(w.ext, nullptr);
    EXPECT_EQ(entities.actor_count, 0u);
}

TEST_F(Walker, StandingOnAHazardLosesHealthEverySixtyTicks) {
    std::vector<std::string> rows = floor_with('#');
    // The whole surface between the walls is a solid hazard, so the walker stands on it wherever
    // it goes.
    rows[8] = "#" + std::string(38, '=') + "#";
    entity &w = spawn(rows, entity_group("walker", {{"x", "100"}, {"y", "64"}}));
    std::vector<int> hits;
    // The loop stops at zero health, before the update that would remove the walker.
    for (int i = 0; i < 200 && w.health > 0; i++) {
        int before = w.health;
        walker_update(&w);
        if (w.health != before) hits.push_back(i);
    }
    ASSERT_EQ(hits.size(), 3u);
    // The gap matches the 60 ticks of invulnerability that follow a hit.
    EXPECT_EQ(hits[1] - hits[0], 60);
    EXPECT_EQ(hits[2] - hits[1], 60);
}

TEST_F(Walker, PropertyKeysAreExact) {
    entity &w = spawn(floor_with('#'), "");
    (void)w;
    entity *e = walker_new(&entities);
    ASSERT_NE(e, nullptr);
    // A result of 0 means the key was taken. The number may have leading blanks and a sign, and
    // the text after its digits is ignored.
    EXPECT_EQ(walker_property(e, "idle time", " +15xyz"), 0);
    EXPECT_EQ(static_cast<walker_data *>(e->ext)->idle_time, 15);
    // Case counts in a key, and an unknown key returns 1.
    EXPECT_EQ(walker_property(e, "Idle time", "1"), 1);
    EXPECT_EQ(walker_property(e, "path", "0,0"), 1);
    walker_free(e);
}

TEST_F(Walker, RetreatTurnsAtTheEndOfItsGround) {
    // A short ledge: the walker retreats left, meets its end and turns back.
    std::vector<std::string> rows(12, std::string(40, '.'));
    // The ledge spans columns 8 to 19, x 64 to 159, with open air on both sides.
    for (int y = 8; y < 12; y++)
        for (int x = 8; x < 20; x++) rows[size_t(y)][size_t(x)] = '#';
    // The retreat cannot succeed here: even at the ledge's left end, x 64, the player at x 100 is
    // 36 pixels or 576 units away, short of the 640 that would end it. The walker has to turn.
    entity &w = spawn(rows, entity_group("walker", {{"x", "90"}, {"y", "64"}}), 100, 64);
    land(w);
    std::vector<uint32_t> states;
    for (int i = 0; i < 200; i++) {
        walker_update(&w);
        // Only changes of state are noted, so a state that lasts many updates appears once per
        // visit.
        if (states.empty() || states.back() != w.state) states.push_back(w.state);
    }
    auto seen = [&](uint32_t s) { return std::find(states.begin(), states.end(), s) != states.end(); };
    EXPECT_TRUE(seen(WALKER_RETREAT));
    EXPECT_TRUE(seen(WALKER_TURN));
    EXPECT_GE(w.x / 16, 64);  // it never ran off the ledge
    EXPECT_LT(w.x / 16, 160);
}
