// SPDX-License-Identifier: Zlib
#include "enemy.h"
#include "fixture.h"
#include "loader.h"
#include "player.h"
#include "playthrough.h"
#include "world.h"

#include <gtest/gtest.h>

namespace {

class Bullet : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        // A room between two walls (columns 2 and 17), floor at row 10.
        std::vector<std::string> rows(12, std::string(20, '.'));
        for (auto &row : rows) row[2] = row[17] = '#';
        rows[10] = rows[11] = std::string(20, '#');
        rows[0] = std::string(20, '#');
        load_level(rows, "", 150, 80);
        entities.player.hit_left = entities.player.hit_top = 100000;  // out of the way
        entities.player.hit_right = entities.player.hit_bottom = 100001;
    }
    projectile &fire(int x, int y, int vx, int vy) {
        entity shooter = {};
        shooter.x = x * 16, shooter.y = y * 16 + 48;
        bullet_fire(&shooter, vx, vy, vx < 0 ? -1 : 1);
        return entities.projectiles[entities.projectile_count - 1];
    }
};

}  // namespace

TEST_F(Bullet, BouncesBetweenWallsAndExpiresOnItsThreeHundredthUpdate) {
    projectile &b = fire(80, 40, 16, 0);
    int reversals = 0, vx = b.vx;
    for (int update = 1; update <= 300; update++) {
        int done = bullet_update(&b);
        if (b.vx != vx) reversals++, vx = b.vx;
        EXPECT_GE(b.x / 16, 24);   // never inside the left wall (16..23)
        EXPECT_LT(b.x / 16, 136);  // nor the right one (136..143)
        EXPECT_EQ(done, update == 300) << update;
    }
    EXPECT_GE(reversals, 3);
    EXPECT_EQ(b.vy, 0);
    EXPECT_EQ(b.texture, res_get_texture("particles").data);
}

TEST_F(Bullet, FiredIntoAnAdjacentWallTurnsAtOnce) {
    projectile &b = fire(24, 40, -16, 0);  // one step left is inside the wall
    bullet_update(&b);
    EXPECT_EQ(b.x, 24 * 16);
    EXPECT_EQ(b.vx, 16);
}

TEST_F(Bullet, FloorReversesOnlyTheFallAndCornersBoth) {
    projectile &b = fire(80, 79, 5, 16);
    bullet_update(&b);
    EXPECT_EQ(b.vy, -16);
    EXPECT_EQ(b.vx, 5);
    EXPECT_EQ(b.y, 79 * 16);
    projectile &c = fire(135, 79, 16, 16);  // into the corner of the right wall and the floor
    bullet_update(&c);
    EXPECT_EQ(c.vx, -16);
    EXPECT_EQ(c.vy, -16);
}

TEST_F(Bullet, HitsThePlayerOnTheEdgeOfItsBoxEvenWhenInvulnerable) {
    entity &p = entities.player;
    p.hit_left = 100, p.hit_right = 104, p.hit_top = 60, p.hit_bottom = 64;
    projectile &b = fire(104 - 1, 64, 16, 0);  // lands on x 104, the box's right edge
    EXPECT_EQ(bullet_update(&b), 1);
    EXPECT_EQ(p.health, 2);
    p.invuln = 30;
    projectile &again = fire(100, 60, 0, 0);
    EXPECT_EQ(bullet_update(&again), 1);  // consumed, though the hit does nothing
    EXPECT_EQ(p.health, 2);
}

TEST_F(Bullet, LooksUnlikeAHitSparkWhereThePackDrawsItsOwnPicture) {
    // The default pack's bullet shares no colour and not its shape with any
    // particle (the hit's spark above all); particles drawn before bullets had a cell of their own
    // (nothing in the fourth) keep their bullets as that spark, not unseen.
    start_default_game();
    const projectile &own = fire(80, 40, 16, 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> particles = texture_pixels("particles", &w, &h);
    ASSERT_EQ(w, 16);
    const auto cell = [&](int x0) {
        std::vector<uint32_t> c;
        for (int y = 0; y < 4; y++)
            for (int x = x0; x < x0 + 4; x++) c.push_back(particles[size_t(y) * w + x]);
        return c;
    };
    const std::vector<uint32_t> bullet = cell(own.picture.x);
    for (int particle : {0, 4, 8}) {  // dust, the hit's spark, the swing's spark
        const std::vector<uint32_t> other = cell(particle);
        bool same_shape = true;
        for (size_t i = 0; i < 16; i++) {
            same_shape = same_shape && bool(bullet[i] & 0xFF) == bool(other[i] & 0xFF);
            for (size_t j = 0; j < 16; j++) {
                if (!(bullet[i] & 0xFF) || !(other[j] & 0xFF)) continue;
                EXPECT_NE(bullet[i], other[j]) << "a colour of the particle at x " << particle;
            }
        }
        EXPECT_FALSE(same_shape) << "the shape of the particle at x " << particle;
    }

    headless_start();
    ASSERT_EQ(load_pack(zip_archive({{"particles.png", png_pixels(16, 4, std::vector<uint32_t>(64, 0))}})), 0);
    EXPECT_EQ(fire(80, 40, 16, 0).picture.x, 4);
    std::vector<uint32_t> drawn(64, 0);
    drawn[13] = 0xFF00FFFF;
    ASSERT_EQ(load_pack(zip_archive({{"particles.png", png_pixels(16, 4, drawn)}})), 0);
    EXPECT_EQ(fire(80, 40, 16, 0).picture.x, 12);
}
