// SPDX-License-Identifier: Zlib
#include "display.h"
#include "fixture.h"
#include "input.h"
#include "loader.h"
#include "player.h"
#include "world.h"

#include <gtest/gtest.h>

namespace {

// Drives the player through scripted input ticks on small text maps and compares exact positions,
// speeds, states and slash geometry with expected numbers. The fixture loads a flat map and ticks
// until the player stands, so tick counts in the tests start from a known frame; a test that loads
// its own map settles again where it needs that footing. Results are read from the global
// entities, and some tests set fields there or call the hurt and slash functions directly.
// Positions and speeds are in sixteenths of a pixel and tiles are 8 pixels, so ground at row 8
// gives y = 64 * 16.
std::vector<std::string> flat(int width, int ground_row = 8, int height = 12) {
    std::vector<std::string> rows;
    for (int y = 0; y < height; y++) rows.push_back(std::string(size_t(width), y >= ground_row ? '#' : '.'));
    return rows;
}

class Player : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        load_level(flat(80));
        settle();
    }
    // Placed on the surface, the player sinks a pixel, falls a few ticks and
    // lands: then it stands with vy 16 and the standing frame just loaded.
    void settle() {
        // The state alone is not enough: vy 16, a pixel a tick downward, marks the resting player.
        // The cap of 50 ticks turns a player that never lands into failed expectations instead of
        // a hang.
        for (int i = 0; i < 50 && !(p.state == PLAYER_IDLE && p.vy == 16); i++) tick(0);
    }
    // A reference to the global player, so it shows the current values after every tick and every
    // load_level; a value needed later must be copied out first.
    entity &p = entities.player;
};

}  // namespace

TEST_F(Player, StandsStillOnFlatGround) {
    EXPECT_EQ(p.state, uint32_t(PLAYER_IDLE));
    EXPECT_EQ(p.y, 64 * 16);
    EXPECT_EQ(p.vy, 16);
    EXPECT_EQ(p.hit_left, 38u);
    EXPECT_EQ(p.hit_bottom, 64u);
    // The standing frame shows 299 ticks after entering, then blinks for 2.
    run_ticks(298);
    EXPECT_EQ(p.src.y, 0);
    tick(0);
    EXPECT_EQ(p.src.y, 32);
    run_ticks(2);
    EXPECT_EQ(p.src.y, 0);
    EXPECT_EQ(p.vy, 16);
}

TEST_F(Player, RunSpeedsAccelerateAndBrake) {
    std::vector<int> speeds;
    for (int i = 0; i < 14; i++) {
        tick(INPUT_RIGHT);
        speeds.push_back(p.vx);
    }
    // One unit is gained per tick up to 12, which is three quarters of a pixel a tick.
    EXPECT_EQ(speeds, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12}));
    EXPECT_EQ(p.state, uint32_t(PLAYER_RUN));
    speeds.clear();
    for (int i = 0; i < 7; i++) {
        tick(0);
        speeds.push_back(p.vx);
    }
    EXPECT_EQ(speeds, (std::vector<int>{10, 8, 6, 4, 2, 0, 0}));
    EXPECT_EQ(p.state, uint32_t(PLAYER_IDLE));

    struct {
        int from, to;
    } friction[] = {{1, 0}, {-1, 0}, {-2, 0}, {-3, -1}, {3, 1}, {2, 0}};
    for (const auto &f : friction) {
        p.vx = f.from;
        tick(0);
        EXPECT_EQ(p.vx, f.to) << f.from;
    }
}

TEST_F(Player, BothDirectionsCountAsNone) {
    run_ticks(5, INPUT_RIGHT);
    tick(INPUT_LEFT | INPUT_RIGHT);
    EXPECT_EQ(p.state, uint32_t(PLAYER_IDLE));
    // Five ticks right give speed 5, and the tick with both keys brakes it by 2 like a tick
    // without input.
    EXPECT_EQ(p.vx, 3);
}

TEST_F(Player, JumpHeights) {
    struct {
        int hold_ticks;
        // In sixteenths of a pixel: 435 is a little over 27 pixels, 105 about six and a half.
        int rise;
    } cases[] = {{1000, 435}, {1, 105}};
    for (const auto &c : cases) {
        load_level(flat(80));
        settle();
        // Emptied so that the two particles counted after the jump are its own.
        entities.particle_count = 0;
        int ground = p.y, top = p.y;
        tick(INPUT_JUMP);  // jumps from standing, with two dust particles
        EXPECT_EQ(p.state, uint32_t(PLAYER_JUMP));
        EXPECT_EQ(entities.particle_count, 2u);
        // Stops at the first idle tick after landing; with the key still held, one more tick would
        // start another jump.
        for (int i = 1; i < 200 && !(p.state == PLAYER_IDLE && i > 2); i++) {
            tick(i < c.hold_ticks ? uint32_t(INPUT_JUMP) : 0u);
            // y grows downward, so the highest point is the smallest y.
            top = std::min(top, p.y);
        }
        EXPECT_EQ(ground - top, c.rise) << c.hold_ticks;
        EXPECT_EQ(p.y, ground);
        EXPECT_EQ(p.state, uint32_t(PLAYER_IDLE));
    }
}

TEST_F(Player, HeldJumpJumpsAgainOnLanding) {
    tick(INPUT_JUMP);
    int ticks = 0;
    while (p.state != PLAYER_IDLE && ticks < 200) tick(INPUT_JUMP), ticks++;
    // Landing shows as one idle tick even with the key held; the new jump comes on the tick after
    // it.
    ASSERT_EQ(p.state, uint32_t(PLAYER_IDLE));
    tick(INPUT_JUMP);
    EXPECT_EQ(p.state, uint32_t(PLAYER_JUMP));
}

TEST_F(Player, RunsOffALedgeAndFalls) {
    load_level({"..........", "..........", "..........", "..........", "..........", "..........",
                "..........", "..........", "###.......", "###.......", "###.......", "##########"},
               "", 20, 64);
    settle();
    int guard = 0;
    while (p.state != PLAYER_FALL && guard++ < 100) tick(INPUT_RIGHT);
    ASSERT_EQ(p.state, uint32_t(PLAYER_FALL));
    // The fall starts from zero, not from the 16 that a standing player carries.
    EXPECT_EQ(p.vy, 0);
    EXPECT_EQ(p.src.x, 32);  // falling frame
    while (p.state == PLAYER_FALL && guard++ < 200) tick(0);
    EXPECT_EQ(p.state, uint32_t(PLAYER_IDLE));
    // The lower floor is row 11, and 11 * 8 = 88.
    EXPECT_EQ(p.y, 88 * 16);
}

TEST_F(Player, WallStopsTheRunButKeepsFacing) {
    // The wall is the single tile in column 5 of row 7, pixels 40 to 47, standing on the ground in
    // the player's way.
    load_level({"..........", "..........", "..........", "..........", "..........", "..........",
                "..........", ".....#....", "##########", "##########", "##########", "##########"},
               "", 20, 64);
    settle();
    int snaps = 0;
    for (int i = 0; i < 120; i++) {
        int before = p.vx;
        tick(INPUT_RIGHT);
        EXPECT_LE(p.hit_right, 40u);  // the box's right edge stops at the wall's tile boundary
        if (p.vx == 0 && before > 0) snaps++;
    }
    // Each snap stops it; it creeps up to the wall again within the pixel.
    EXPECT_GT(snaps, 5);
    EXPECT_EQ(p.facing, 1);
    EXPECT_EQ(p.state, uint32_t(PLAYER_RUN));
}

TEST_F(Player, ComboSwingsUpDownUpWithinItsWindows) {
    auto press = [&] {
        tick(INPUT_ATTACK);
        tick(0);
    };
    tick(INPUT_ATTACK);
    ASSERT_EQ(entities.projectile_count, 1u);
    EXPECT_EQ(p.state, uint32_t(PLAYER_ATTACK_1));
    // The sign of the timer tells the swing's direction. An upward slash starts at 8 and a
    // downward one at -16, so one update leaves 7 or -15.
    EXPECT_EQ(entities.projectiles[0].timer, 7);  // upward, already updated once
    tick(0);
    tick(INPUT_ATTACK);
    EXPECT_EQ(p.state, uint32_t(PLAYER_ATTACK_2));
    EXPECT_EQ(entities.projectiles[entities.projectile_count - 1].timer, -15);  // downward
    tick(0);
    tick(INPUT_ATTACK);
    EXPECT_EQ(p.state, uint32_t(PLAYER_ATTACK_3));
    EXPECT_EQ(entities.projectiles[entities.projectile_count - 1].timer, 7);
    // The first slash has had five of its eight updates here and the two ticks of press make
    // seven, so none drops out of the count in between.
    uint32_t count = entities.projectile_count;
    press();  // no swing in the third state; the first slash still lives
    EXPECT_EQ(entities.projectile_count, count);
}

TEST_F(Player, ComboWindowLengths) {
    // The first window, entered from standing, lasts 31 updates.
    tick(INPUT_ATTACK);
    int updates = 0;
    while (p.state == PLAYER_ATTACK_1) tick(0), updates++;
    // The tick that leaves the state is counted too, but not the one that entered it.
    EXPECT_EQ(updates, 31);
    EXPECT_EQ(p.state, uint32_t(PLAYER_IDLE));
    // A press in the last update of a window still advances the combo.
    tick(INPUT_ATTACK);
    // Uses up 30 of the 31 updates, so the next press falls in the last one.
    run_ticks(30);
    ASSERT_EQ(p.state, uint32_t(PLAYER_ATTACK_1));
    tick(INPUT_ATTACK);
    EXPECT_EQ(p.state, uint32_t(PLAYER_ATTACK_2));
    updates = 0;
    while (p.state == PLAYER_ATTACK_2) tick(0), updates++;
    EXPECT_EQ(updates, 30);
    // One idle tick after the window has run out; the next press starts the combo over at its
    // first state.
    tick(0);
    tick(INPUT_ATTACK);
    ASSERT_EQ(p.state, uint32_t(PLAYER_ATTACK_1));
    tick(0);
    tick(INPUT_ATTACK);
    tick(0);
    tick(INPUT_ATTACK);
    ASSERT_EQ(p.state, uint32_t(PLAYER_ATTACK_3));
    updates = 0;
    while (p.state == PLAYER_ATTACK_3) tick(0), updates++;
    EXPECT_EQ(updates, 60);
}

TEST_F(Player, AttackWhileRunningSwingsWithoutTheCombo) {
    run_ticks(3, INPUT_RIGHT);
    for (int i = 0; i < 3; i++) {
        tick(INPUT_RIGHT | INPUT_ATTACK);
        EXPECT_EQ(p.state, uint32_t(PLAYER_RUN));
        EXPECT_GT(entities.projectiles[entities.projectile_count - 1].timer, 0);
        tick(INPUT_RIGHT);
    }
    // The oldest slash has had six of its eight updates by now, so all three are still in the
    // list.
    EXPECT_EQ(entities.projectile_count, 3u);
}

TEST_F(Player, HazardFloorHurtsOncePerSixtyTicksUntilDeath) {
    load_level({"..........", "..........", "..........", "..........", "..........", "..........",
                "..........", "..........", "==========", "==========", "==========", "=========="});
    std::vector<int> hit_ticks;
    int health = p.health;
    int t = 0;
    for (; t < 400; t++) {
        // The tick that reports death leaves the loop before t advances, so t is that tick's own
        // number.
        if (tick(0)) break;
        if (p.health != health) hit_ticks.push_back(t), health = p.health;
    }
    ASSERT_EQ(hit_ticks.size(), 3u);
    int first = hit_ticks[0];
    EXPECT_LT(first, 10);  // as soon as it sinks into the floor
    // The spacing is the 60 ticks of invulnerability that a hit sets; three hits use up the
    // starting health of 3.
    EXPECT_EQ(hit_ticks, (std::vector<int>{first, first + 60, first + 120}));
    EXPECT_EQ(t, first + 121);  // the update after the third hit reports death
    EXPECT_EQ(p.state, 0u);
}

TEST_F(Player, HurtThrowsFourParticlesAndBlinks) {
    entities.particle_count = 0;
    player_hurt(&p, 1);
    EXPECT_EQ(p.health, 2);
    EXPECT_EQ(p.invuln, 60);
    ASSERT_EQ(entities.particle_count, 4u);
    EXPECT_EQ(entities.particles[1].vy, 8);
    EXPECT_EQ(entities.particles[3].vx, 16);
    player_hurt(&p, 1);  // ignored while invulnerable
    EXPECT_EQ(p.health, 2);
    EXPECT_EQ(entities.particle_count, 4u);
}

TEST_F(Player, EndlessFallStaysDefined) {
    load_level(std::vector<std::string>(12, std::string(10, '.')));
    for (int i = 0; i < 60 * 1000; i++) tick(0);
    EXPECT_EQ(p.state, uint32_t(PLAYER_FALL));
    // After 60,000 ticks the speed is still at its cap, and a positive y shows that the position
    // has not wrapped round.
    EXPECT_EQ(p.vy, MAX_FALL_SPEED);
    EXPECT_GT(p.y, 0);
    p.y = FALL_FLOOR_Y - 1;  // and once far below everything it stops sinking
    run_ticks(100);
    // From one unit above the limit a single step of MAX_FALL_SPEED crosses it, and the other 99
    // ticks add nothing.
    EXPECT_EQ(p.y, FALL_FLOOR_Y - 1 + MAX_FALL_SPEED);
    // Down there the body still rises and still moves sideways.
    const int32_t deepest = p.y, x = p.x;
    p.vy = -64;
    run_ticks(1, INPUT_RIGHT);
    // 63 and not 64, because gravity takes one unit off the rise before the move.
    EXPECT_EQ(p.y, deepest - 63);
    EXPECT_GT(p.x, x);
}

TEST_F(Player, SlashTipsFollowTheEllipse) {
    struct {
        int facing;
        int timer;
        std::vector<std::pair<int, int>> tips;
    } cases[] = {
        {1, 8, {{1, 5}, {1, 5}, {7, 2}, {7, 2}, {6, -4}, {6, -4}, {0, -6}, {0, -6}}},
        {1, -16, {{-6, -5}, {-6, -5}, {2, -6}, {2, -6}, {7, -2}, {7, -2}, {6, 3}, {6, 3}}},
        // Facing left the sums truncate toward zero the other way: not mirror images.
        {-1, 8, {{-2, 5}, {-2, 5}, {-8, 2}, {-8, 2}, {-7, -4}, {-7, -4}, {0, -6}, {0, -6}}},
        {-1, -16, {{5, -5}, {5, -5}, {-3, -6}, {-3, -6}, {-8, -2}, {-8, -2}, {-7, 3}, {-7, 3}}},
    };
    for (const auto &c : cases) {
        projectile s = {};
        s.x = 400 * 16, s.y = 50 * 16;
        s.facing = c.facing;
        s.timer = c.timer;
        s.active = 1;
        for (size_t i = 0; i < 8; i++) {
            int done = slash_update(&s);
            // The hit box begins 2 pixels left of and above the tip. The cast to int comes first
            // because the box is unsigned and offsets can be negative: a left edge of 392 gives
            // 392 + 2 - 400 = -6.
            EXPECT_EQ(int(s.hit_left) + 2 - 400, c.tips[i].first) << c.facing << " " << c.timer << " " << i;
            EXPECT_EQ(int(s.hit_top) + 2 - 50, c.tips[i].second) << c.facing << " " << c.timer << " " << i;
            // The slash reports its end on the eighth update and not before.
            EXPECT_EQ(done, i == 7);
        }
    }
}

TEST_F(Player, SlashHurtsEveryTouchingActorOfTheOtherSide) {
    entities.particle_count = 0;
    entities.actor_count = 3;
    for (int i = 0; i < 3; i++) {
        entity &a = entities.actors[i];
        a = {};
        a.state = 1;
        a.health = 3;
        // The slash below is zero-initialised and so on team 0, which makes the third actor its
        // own side.
        a.team = i == 2 ? 0 : 1;
        a.hurt = player_hurt;  // any hurt that counts will do
        // Each box touches the tip box (399..403, 53..57) only at an edge.
        a.hit_left = 403, a.hit_right = 410, a.hit_top = 50, a.hit_bottom = 60;
    }
    projectile s = {};
    s.x = 400 * 16, s.y = 50 * 16, s.facing = 1, s.timer = 8, s.active = 1;
    slash_update(&s);  // tip at (401, 55)
    EXPECT_EQ(entities.actors[0].health, 2);
    EXPECT_EQ(entities.actors[1].health, 2);
    EXPECT_EQ(entities.actors[2].health, 3);  // same side
    // The spark is added after the particles that player_hurt throws, so it is the last in the
    // list.
    EXPECT_EQ(entities.particles[entities.particle_count - 1].src.x, 8);  // the spark
    EXPECT_EQ(entities.particles[entities.particle_count - 1].life, 3);
}

TEST_F(Player, SlashIsDrawnAsAnOrangeArc) {
    load_pack(zip_archive({{"particles.png", png_solid(12, 4, 0)}}));
    projectile s = {};
    s.x = 80 * 16, s.y = 45 * 16, s.facing = 1, s.timer = 8, s.active = 1;
    s.update = slash_update, s.draw = slash_draw, s.free = slash_free;
    entities.projectiles[0] = s;
    entities.projectile_count = 1;
    entities.player.texture = nullptr;
    // Updates the copy in the list, since that is the one drawn; moving s would change nothing on
    // screen.
    slash_update(&entities.projectiles[0]);
    slash_update(&entities.projectiles[0]);
    slash_update(&entities.projectiles[0]);  // the tip sweeps through the front
    game_render(framebuffer, 0, 0);
    int orange = 0;
    for (int y = 35; y < 55; y++)
        for (int x = 75; x < 95; x++) {
            uint32_t px = read_pixel(nullptr, x, y);
            uint32_t r = px >> 24, g = (px >> 16) & 0xFF, b = (px >> 8) & 0xFF;
            // Pixels hold red in the top byte, then green and blue. Strong red, middling green and
            // little blue count as orange.
            if (r > 200 && g > 90 && g < 200 && b < 60) orange++;
        }
    EXPECT_GT(orange, 3);
}
