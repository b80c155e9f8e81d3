// SPDX-License-Identifier: Zlib
#include "fixture.h"
#include "level.h"
#include "loader.h"
#include "player.h"
#include "warp.h"
#include "world.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Checks how a warp sends the player to another level: which overlaps fire it, what is carried
// into next_entities, and when it may fire again. The fixture loads a floor and settles the player
// at a known box, make() builds a warp from key and value strings, and the tests run warp_update
// or game_update and read the global game_state, game_next_level and next_entities. A test that
// fires more than once must set game_state back to GAME_PLAYING itself. Warp boxes are in pixels,
// player.x and player.y in sixteenths of a pixel.
class Warp : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        load_level({"....................", "....................", "....................", "....................",
                    "....................", "....................", "....................", "....................",
                    "####################", "####################", "####################", "####################"});
        tick(0);  // the player's box: 38..42 x 60..64
    }
    // Values stay alive as map data does: a warp keeps its "map" value.
    warp *make(const std::vector<std::pair<std::string, std::string>> &props) {
        warp *w = warp_new(&entities);
        for (const auto &[k, v] : props) {
            values.push_back(v);
            EXPECT_EQ(warp_property(w, k.c_str(), values.back().c_str()), 0) << k;
        }
        return w;
    }
    // A deque because push_back leaves the strings already in it where they are, so pointers
    // handed to earlier warps stay good. A vector would move them as it grows.
    std::deque<std::string> values;
};

}  // namespace

TEST_F(Warp, StrictOverlapFires) {
    struct {
        const char *x, *width;
        bool fires;
    } cases[] = {
        {"42", "10", false},  // touches the box's right edge only
        {"41", "10", true},   // one pixel inside
        {"28", "10", false},  // its right edge on the box's left edge
        {"40", "0", true},    // a zero-wide line strictly inside the box
        {"38", "0", false},   // on the left edge
    };
    for (const auto &c : cases) {
        // Start each case with an empty table and a playing state, since a case that fires leaves
        // GAME_FADING_OUT behind.
        entities.warp_count = 0;
        game_state = GAME_PLAYING;
        warp *w = make({{"x", c.x}, {"y", "50"}, {"width", c.width}, {"height", "20"}, {"map", "next"}});
        warp_update(w);
        EXPECT_EQ(game_state == GAME_FADING_OUT, c.fires) << c.x << " " << c.width;
    }
}

TEST_F(Warp, CarriesThePlayerToItsDestination) {
    // Health 2 differs from the 3 a new player has, so a default left in next_entities would show.
    entities.player.health = 2;
    entities.player.facing = -1;
    warp *w = make({{"map", "next"}, {"tox", "100"}, {"toy", "-5"}, {"x", "30"}, {"y", "50"}, {"width", "20"},
                    {"height", "20"}});
    game_update();
    EXPECT_EQ(game_state, int(GAME_FADING_OUT));
    EXPECT_STREQ(game_next_level, "next");
    EXPECT_EQ(next_entities.player.x, 100 * 16);
    EXPECT_EQ(next_entities.player.y, -5 * 16);
    EXPECT_EQ(next_entities.player.health, 2);
    EXPECT_EQ(next_entities.player.facing, -1);
    // Say the level could not be loaded: the player is still inside, and the
    // warp waits until the player has left and comes back.
    game_state = GAME_PLAYING;
    game_update();
    EXPECT_EQ(game_state, int(GAME_PLAYING));
    // 40 pixels to the right puts the box at 78..82, clear of the warp's 30..50. The tick spent
    // outside is what lets the warp fire again.
    entities.player.x += 40 * 16;
    game_update();
    EXPECT_EQ(game_state, int(GAME_PLAYING));
    entities.player.x -= 40 * 16;
    game_update();
    EXPECT_EQ(game_state, int(GAME_FADING_OUT));
    EXPECT_STREQ(w->map, "next");
}

TEST_F(Warp, TwoWarpsInOneTickLetTheLaterWin) {
    // Both warps, 30..50 and 35..55 across, hold the player's box. The first would leave x at 1 *
    // 16 = 16, the second gives 2 * 16 = 32.
    make({{"x", "30"}, {"y", "50"}, {"width", "20"}, {"height", "20"}, {"map", "first"}, {"tox", "1"}});
    warp *second = make({{"x", "35"}, {"y", "55"}, {"width", "20"}, {"height", "20"}, {"map", "second"}, {"tox", "2"}});
    game_update();
    EXPECT_STREQ(game_next_level, "second");
    EXPECT_EQ(next_entities.player.x, 32);
    EXPECT_EQ(second->tox, 2);
}

TEST_F(Warp, DamageAfterTheWarpStaysBehind) {
    make({{"x", "30"}, {"y", "50"}, {"width", "20"}, {"height", "20"}, {"map", "next"}});
    // An enemy bullet sitting in the player's box, updated after the warps.
    extern int bullet_update(projectile *);
    projectile *b = projectile_add(entities);
    b->update = bullet_update;
    b->active = 1;
    b->x = 40 * 16, b->y = 62 * 16, b->timer = 300, b->team = 1;
    game_update();
    // The hit lowers only the live player: the copy in next_entities was made when the warp fired,
    // earlier in the same tick.
    EXPECT_EQ(entities.player.health, 2);
    EXPECT_EQ(next_entities.player.health, 3);
}

TEST_F(Warp, WithoutMapNeverFiresAndUnknownKeysFail) {
    warp *w = make({{"x", "0"}, {"y", "0"}, {"width", "200"}, {"height", "200"}});
    warp_update(w);
    EXPECT_EQ(game_state, int(GAME_PLAYING));
    EXPECT_EQ(warp_property(w, "colour", "blue"), 1);
    EXPECT_EQ(warp_property(w, "x", "abc"), 0);
    EXPECT_EQ(w->x, 0);
    EXPECT_EQ(w->hit_right, 200u);
}

TEST_F(Warp, FacingTurnsThePlayerOnArrivalOrKeepsTheWayItCame) {
    const struct {
        const char *facing;  // null: not given
        int came, arrives;
    } cases[] = {{nullptr, -1, -1}, {nullptr, 1, 1}, {"right", -1, 1}, {"left", 1, -1}};
    for (const auto &c : cases) {
        entities.warp_count = 0;
        game_state = GAME_PLAYING;
        entities.player.facing = c.came;
        std::vector<std::pair<std::string, std::string>> props = {
            {"map", "next"}, {"x", "30"}, {"y", "50"}, {"width", "20"}, {"height", "20"}};
        // The key is left out rather than passed empty, as its absence is what keeps the player's
        // facing.
        if (c.facing) props.push_back({"facing", c.facing});
        make(props);
        game_update();
        // An assert, because without a warp next_entities would still hold the player of the case
        // before.
        ASSERT_EQ(game_state, int(GAME_FADING_OUT));
        EXPECT_EQ(next_entities.player.facing, c.arrives) << (c.facing ? c.facing : "none") << " came " << c.came;
    }
    warp *w = warp_new(&entities);
    // A bad facing is reported, while a number that does not parse, like the "abc" above, is
    // accepted with 0.
    EXPECT_EQ(warp_property(w, "facing", "up"), PROPERTY_BAD_VALUE);
}
