// SPDX-License-Identifier: Zlib
#include "enemy.h"
#include "fixture.h"
#include "flier.h"
#include "world.h"

#include <gtest/gtest.h>

namespace {

// Gives the tests a wide open level of 60 by 20 tiles with a floor in the last row, and puts one
// flier into it. Positions in properties are pixels, while entity fields hold sixteenths of a
// pixel, hence the many factors of 16.
class Flier : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        std::vector<std::string> rows(20, std::string(60, '.'));
        rows[19] = std::string(60, '#');
        open = rows;
    }
    // The result refers to actor slot 0, so a second spawn reuses the entity behind an earlier
    // reference. By default the player stands 300 pixels, or 4800 units, to the right of a flier
    // at x 100, far beyond the 1536 units at which it gives up.
    entity &spawn(const std::vector<std::pair<std::string, std::string>> &props, int px = 400, int py = 150) {
        load_level(open, entity_group("flier", props), px, py);
        return entities.actors[0];
    }
    std::vector<std::string> open;
};

}  // namespace

TEST_F(Flier, PathGrammar) {
    struct {
        const char *value;
        bool ok;
        // The table fixes the grammar: one space between points and none at the ends, and whole
        // numbers in C notation, so 0x10 is 16 and 010 is 8. A missing number counts as 0, which
        // makes a lone comma the point 0,0.
        std::vector<path_point> points;  // pixels from (100, 50)
    } cases[] = {
        {"10,0", true, {{10, 0}}},
        {"0,0 16,0", true, {{0, 0}, {16, 0}}},
        {"0,0  16,0", false, {}},
        {" 0,0", false, {}},
        {"0,0 ", false, {}},
        {"0,0\t16,0", false, {}},
        {"0,0 16", false, {}},
        {"1.5,0", false, {}},
        {"1,2x", false, {}},
        {",", true, {{0, 0}}},
        {"0x10,010", true, {{16, 8}}},
        {"+3,-4", true, {{3, -4}}},
    };
    for (const auto &c : cases) {
        load_level(open);
        entity *e = static_cast<entity *>(flier_new(&entities));
        // The position has to be set before the path, because the points are added to wherever the
        // flier is when the path is read.
        flier_property(e, "x", "100");
        flier_property(e, "y", "50");
        // A property call returns 0 when it accepts the value and 1 when it refuses it.
        EXPECT_EQ(flier_property(e, "path", c.value) == 0, c.ok) << c.value;
        auto *d = static_cast<flier_data *>(e->ext);
        if (c.ok) {
            ASSERT_EQ(d->path_length, c.points.size()) << c.value;
            for (size_t i = 0; i < c.points.size(); i++) {
                // For "0x10,010" this is (100 + 16) * 16 = 1856 across and (50 + 8) * 16 = 928
                // down.
                EXPECT_EQ(d->path[i].x, (100 + c.points[i].x) * 16) << c.value;
                EXPECT_EQ(d->path[i].y, (50 + c.points[i].y) * 16) << c.value;
            }
            // Reading a path also moves the flier to its first point.
            EXPECT_EQ(e->x, d->path[0].x);
        }
        flier_free(e);
    }
}

TEST_F(Flier, PathBeforePositionIsRelativeToTheOrigin) {
    entity &f = spawn({{"path", "8,8 16,0"}, {"x", "100"}, {"y", "50"}});
    auto *d = static_cast<flier_data *>(f.ext);
    // The flier was still at 0 when the path was read, so the point is 8 * 16 = 128. The x that
    // comes later moves the flier but does not shift the stored points.
    EXPECT_EQ(d->path[0].x, 8 * 16);
    EXPECT_EQ(f.x, 100 * 16);
}

TEST_F(Flier, SecondPathReplacesTheFirst) {
    entity &f = spawn({{"x", "100"}, {"y", "50"}, {"path", "0,0 1,1 2,2"}, {"path", "5,5"}});
    auto *d = static_cast<flier_data *>(f.ext);
    EXPECT_EQ(d->path_length, 1u);
    // The first path starts at 0,0 and leaves the flier at 100, so the second one's 5 lands on
    // 105. The old points are dropped, not extended.
    EXPECT_EQ(f.x, 105 * 16);
}

TEST_F(Flier, UnknownKeysFail) {
    entity &f = spawn({});
    // The distances are fixed in the flier and cannot be set from a level, so these keys are
    // refused like any unknown one.
    EXPECT_EQ(flier_property(&f, "detection range", "10"), 1);
    EXPECT_EQ(flier_property(&f, "give up range", "10"), 1);
}

TEST_F(Flier, WithoutPathRemovesItselfOnItsFirstUpdate) {
    entity &f = spawn({{"x", "100"}, {"y", "50"}});
    EXPECT_EQ(entities.actor_count, 1u);
    game_update();
    // The reference still names the slot after the removal; a state of 0 means that the slot is
    // free.
    EXPECT_EQ(f.state, 0u);
    EXPECT_EQ(entities.actor_count, 0u);
    EXPECT_EQ(entities.particle_count, 0u);
}

TEST_F(Flier, HoversAtItsFirstPointThenFlies) {
    entity &f = spawn({{"x", "100"}, {"y", "50"}, {"path", "0,0 40,0"}, {"idle time", "20"}});
    auto *d = static_cast<flier_data *>(f.ext);
    f.update(&f);
    EXPECT_EQ(f.state, uint32_t(FLIER_IDLE));
    // The index already names the point to fly to next, not the one the flier hovers at.
    EXPECT_EQ(d->path_index, 1u);
    for (int i = 0; i < 20; i++) f.update(&f);
    EXPECT_EQ(f.state, uint32_t(FLIER_PATROL));
    // The limit makes a flier that never arrives fail the checks below instead of hanging the
    // test.
    int guard = 0;
    while (f.state == FLIER_PATROL && guard++ < 500) f.update(&f);
    EXPECT_EQ(f.state, uint32_t(FLIER_IDLE));
    EXPECT_GE(f.x, 140 * 16);  // it overshoots the point a little
    // After the last of the two points the index wraps round to the first.
    EXPECT_EQ(d->path_index, 0u);
}

TEST_F(Flier, NoticesChasesAndGivesUpAtFixedDistances) {
    struct {
        int distance;  // units to the right of the flier, same height
        // Both limits belong to the nearer state: up to 1024 units (64 pixels) the flier stays
        // alert, up to 1536 (96 pixels) it chases, and one unit more sends it back to idle.
        uint32_t state;
    } cases[] = {{1023, FLIER_ALERT}, {1024, FLIER_ALERT}, {1100, FLIER_CHASE}, {1536, FLIER_CHASE}, {1537, FLIER_IDLE}};
    for (const auto &c : cases) {
        entity &f = spawn({{"x", "100"}, {"y", "50"}, {"path", "0,0"}}, 100, 50);
        f.update(&f);  // alert: the player is on top of it
        ASSERT_EQ(f.state, uint32_t(FLIER_ALERT));
        // Measured from where the flier is after its first update, so movement in that update does
        // not spoil the exact distance.
        entities.player.x = f.x + c.distance;
        entities.player.y = f.y;
        f.update(&f);
        EXPECT_EQ(f.state, c.state) << c.distance;
    }
}

TEST_F(Flier, ChaseEndsCloseWithAFreshDelay) {
    entity &f = spawn({{"x", "100"}, {"y", "50"}, {"path", "0,0"}, {"attack delay", "77"}}, 100, 50);
    f.update(&f);
    // The state is forced, so that the next update tests the end of a chase alone. A distance of
    // 1023 is near enough to end it.
    f.state = FLIER_CHASE;
    entities.player.x = f.x + 1023;
    entities.player.y = f.y;
    f.update(&f);
    EXPECT_EQ(f.state, uint32_t(FLIER_ALERT));
    // The delay starts again from its full value rather than going on from what was left before
    // the chase.
    EXPECT_EQ(f.state_time, 77);
}

TEST_F(Flier, AlertDriftKeepsItsSpeed) {
    entity &f = spawn({{"x", "100"}, {"y", "50"}, {"path", "0,0"}}, 100, 50);
    f.update(&f);
    f.vx = 12;
    // Moving the player along keeps the distance at 500 units, well inside the alert range, so a
    // chase cannot change the speed.
    entities.player.x = f.x + 500;
    for (int i = 0; i < 5; i++) {
        int x = f.x;
        f.update(&f);
        EXPECT_EQ(f.x - x, 12);
        entities.player.x = f.x + 500;
    }
}

TEST_F(Flier, AimedShots) {
    struct {
        int dx, dy;
        // A shot has speed 16 and its parts are cut toward zero: for 3,4 the length is 5, so 9.6
        // gives 9 and 12.8 gives 12. Rounding leaves 15 on three of the axes, and a target at no
        // distance is shot at straight down.
        int vx, vy;
    } cases[] = {{100, 0, 15, 0}, {-100, 0, -15, 0}, {0, -100, 0, -15}, {0, 100, 0, 16},
                 {0, 0, 0, 16},   {3, 4, 9, 12},    {100, 100, 11, 11}};
    for (const auto &c : cases) {
        int32_t vx, vy;
        flier_aim(c.dx, c.dy, &vx, &vy);
        EXPECT_EQ(vx, c.vx) << c.dx << "," << c.dy;
        EXPECT_EQ(vy, c.vy) << c.dx << "," << c.dy;
    }
}

TEST_F(Flier, WindsUpAndFiresAtThePlayer) {
    entity &f = spawn({{"x", "100"}, {"y", "50"}, {"path", "0,0"}, {"attack delay", "2"}, {"attack delay 2", "3"}},
                      100, 80);
    f.update(&f);
    f.vx = f.vy = 0;  // hold still right above the player, so the aim is straight down
    f.x = entities.player.x;
    for (int i = 0; i < 2; i++) f.update(&f);
    EXPECT_EQ(f.state, uint32_t(FLIER_AIM));
    EXPECT_EQ(f.src.x, 48);
    // The second delay is 3 updates: two pass here without a shot, and the one after the player's
    // step fires.
    for (int i = 0; i < 2; i++) f.update(&f);
    EXPECT_EQ(entities.projectile_count, 0u);
    // The player steps aside just before the shot: it goes where the player
    // is in the tick it is fired, not where the player was.
    entities.player.x = f.x + 100, entities.player.y = f.y + 100;
    f.update(&f);
    ASSERT_EQ(entities.projectile_count, 1u);
    // Equal offsets split the speed evenly: 16 divided by the root of 2 is 11.3, cut to 11.
    EXPECT_EQ(entities.projectiles[0].vx, 11);
    EXPECT_EQ(entities.projectiles[0].vy, 11);  // down and right, at the player
    EXPECT_EQ(f.state, uint32_t(FLIER_ALERT));
}

TEST_F(Flier, BouncesOffWalls) {
    std::vector<std::string> rows = open;
    // At 8 pixels a tile, column 20 starts at pixel 160, while the path's second point lies at
    // 250, behind the wall. The flier keeps heading for a point it cannot reach.
    for (auto &row : rows) row[20] = '#';
    load_level(rows, entity_group("flier", {{"x", "150"}, {"y", "50"}, {"path", "0,0 100,0"}}), 400, 150);
    entity &f = entities.actors[0];
    int guard = 0, bounced = 0;
    while (guard++ < 300) {
        f.update(&f);
        // The limit on hit_right would also hold for a flier that just stopped at the wall, so a
        // speed to the left has to be seen as well.
        if (f.vx < 0) bounced = 1;
        EXPECT_LE(f.hit_right, 160u);
    }
    EXPECT_TRUE(bounced);
}
