// SPDX-License-Identifier: Zlib
#include "display.h"
#include "enemy.h"
#include "fixture.h"
#include "level.h"
#include "loader.h"
#include "player.h"
#include "tilemap.h"
#include "walker.h"
#include "world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises the world's tick and the loading of entity records into its fixed-size tables, with
// small checks of box overlap and drawing. Loading tests build map bytes with with_section, hand
// them to load_section and look at next_entities; tick tests fill the live entities by hand, run
// game_update and look at what moved, went or was called. The recorders use health and timer as
// labels, so calls shows which records ran and in what order. calls outlives a single test, so a
// test that reads it clears it first.
class World : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        load_level({"..........", "..........", "..........", "..........", "..........", "..........",
                    "..........", "..........", "##########", "##########"});
    }
};

const std::vector<std::string> FLAT = {"..........", "..........", "..........", "..........", "..........",
                                       "..........", "..........", "..........", "##########", "##########"};

// Wraps raw entity bytes in a tiny map, two by two tiles with one layer of zeros, so that the load
// result depends on the section alone.
std::string with_section(const std::string &section) {
    map_spec layout;
    layout.tilesets = {{8, "flags"}};
    layout.width = 2, layout.height = 2;
    layout.layers = {{0, 0, 0, 0}};
    layout.entities = section;
    return map_bytes(layout);
}

// Parses the map only to learn where its entity section starts, then reads that section from the
// same bytes into next_entities. The caller has to free next_entities afterwards.
int load_section(const std::string &data) {
    tile_map *m = tilemap_load(data.data(), data.size());
    EXPECT_NE(m, nullptr);
    int result = entities_load(&next_entities, data.data(), data.size(), size_t(m->entities_offset));
    tilemap_free(m);
    return result;
}

// Records the order in which the world calls things.
std::vector<std::string> calls;
// Stands in for an actor's update. An actor that ends clears its own state and lowers actor_count
// itself, so the count drops while the world is still walking the table.
int record_actor(entity *e) {
    calls.push_back("actor" + std::to_string(e->health));
    if (e->health == 99) {  // ends itself during its own update
        e->state = 0;
        entities.actor_count--;
        return 1;
    }
    return 0;
}
// A nonzero return is how a projectile asks the world to remove it, so here facing serves as that
// answer.
int record_projectile(projectile *p) {
    calls.push_back("projectile" + std::to_string(p->timer));
    return p->facing;  // facing 1 asks for removal
}
int draw_nothing(entity *, int, int) { return 0; }

}  // namespace

TEST_F(World, EntitySectionCases) {
    // An unknown kind is skipped with a warning and the walker after it still loads, but a
    // rejected property fails the load and prints its key and value to stdout. The explicit length
    // 12 keeps the NULs inside the literal: 7 bytes for walker, 2 for x, 3 for 10, and no closing
    // string. That load fails with the walker already counted, while a name without its NUL makes
    // no actor at all.
    struct {
        const char *what;
        std::string section;
        int result;
        uint32_t actors, warps;
        const char *out, *err;
    } cases[] = {
        {"empty", "", 0, 0, 0, "", ""},
        {"defaults only", entity_group("walker", {}), 0, 1, 0, "", ""},
        {"two kinds", entity_group("walker", {{"x", "10"}}) + entity_group("warp", {{"map", "b"}}), 0, 1, 1, "", ""},
        {"unknown kind", entity_group("dragon", {{"fire", "yes"}}) + entity_group("walker", {}), 0, 1, 0, "",
         "warn: unknown entity dragon\n"},
        {"rejected property", entity_group("walker", {{"colour", "red"}}), 1, 1, 0, "colour\nred\n", ""},
        {"missing closing string", std::string("walker\0x\0" "10\0", 12), 1, 1, 0, "", ""},
        {"name without NUL", "walker", 1, 0, 0, "", ""},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The map bytes are a temporary that is gone when this statement ends, so the checks below
        // read only counts.
        int result = load_section(with_section(c.section));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(next_entities.actor_count, c.actors) << c.what;
        EXPECT_EQ(next_entities.warp_count, c.warps) << c.what;
        // Brings the counts back to 0, or the next case would add to this one's records.
        entities_free(&next_entities);
    }
}

TEST_F(World, FullTablesDropTheRestWithOneWarning) {
    std::string section;
    for (int i = 0; i < 100; i++) section += entity_group("walker", {{"x", std::to_string(i)}});
    for (int i = 0; i < 17; i++) section += entity_group("warp", {{"map", "next"}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_section(with_section(section)), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(next_entities.actor_count, MAX_ACTORS);
    EXPECT_EQ(next_entities.warp_count, MAX_WARPS);
    // Slot 63 holds walker 63, its x turned into subpixels: records keep the section's order, and
    // late ones are dropped instead of replacing early ones.
    EXPECT_EQ(next_entities.actors[63].x, 63 * 16);
    EXPECT_EQ(err.find("warn: too many entities"), 0u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    entities_free(&next_entities);
    EXPECT_EQ(next_entities.actor_count, 0u);
}

TEST_F(World, ActorEndingInItsUpdateDoesNotShortenThePass) {
    calls.clear();
    entities.actor_count = 3;
    for (int i = 0; i < 3; i++) {
        entities.actors[i] = {};
        entities.actors[i].update = record_actor;
        entities.actors[i].draw = draw_nothing;
        entities.actors[i].state = 1;
        // Slot 0 ends itself; the others carry their slot number as label.
        entities.actors[i].health = i == 0 ? 99 : i;
    }
    // Once slot 0 has ended, actor_count is 2 while slot 2 has yet to run. A loop that compared
    // its index with the live count would stop before it.
    game_update();
    EXPECT_EQ(calls, (std::vector<std::string>{"actor99", "actor1", "actor2"}));
    EXPECT_EQ(entities.actor_count, 2u);
    calls.clear();
    game_update();
    EXPECT_EQ(calls, (std::vector<std::string>{"actor1", "actor2"}));
}

TEST_F(World, RemovedProjectilesAreFilledFromTheEnd) {
    calls.clear();
    for (int i = 0; i < 4; i++) {
        projectile *p = projectile_add(entities);
        p->update = record_projectile;
        p->active = 1;
        p->timer = i;
        p->facing = i == 0 || i == 1;  // the first two ask for removal
    }
    // Slot 0 is removed and timer 3 moves in from the end, then slot 1 is removed and timer 2
    // moves in. A moved record does not run in the tick that moved it, so both wait for the next
    // one.
    game_update();
    EXPECT_EQ(calls, (std::vector<std::string>{"projectile0", "projectile1"}));
    EXPECT_EQ(entities.projectile_count, 2u);
    EXPECT_EQ(entities.projectiles[0].timer, 3);
    EXPECT_EQ(entities.projectiles[1].timer, 2);
    calls.clear();
    game_update();
    EXPECT_EQ(calls, (std::vector<std::string>{"projectile3", "projectile2"}));
}

TEST_F(World, ParticlesMoveForTheirLifeThenGo) {
    particle *zero = particle_add(entities);
    *zero = {0, 0, 5, 5, 0, 0, {0, 0, 1, 1}, 0};
    particle *two = particle_add(entities);
    *two = {0, 0, 1, -3, 2, 1, {0, 0, 1, 1}, 2};
    game_update();  // the life-0 particle goes; the other fills its slot unmoved
    ASSERT_EQ(entities.particle_count, 1u);
    EXPECT_EQ(entities.particles[0].x, 0);
    // Life 2 gives two moves: vx goes 1, 3, 5 and x 0, 3, 8, while vy goes -3, -2, -1 and y 0, -2,
    // -3. The tick after them removes the particle.
    game_update();
    EXPECT_EQ(entities.particles[0].x, 3);   // velocity first: vx 3
    EXPECT_EQ(entities.particles[0].y, -2);  // vy -2
    game_update();
    EXPECT_EQ(entities.particles[0].x, 8);
    EXPECT_EQ(entities.particles[0].y, -3);
    game_update();
    EXPECT_EQ(entities.particle_count, 0u);
}

TEST_F(World, TablesDropNewRecordsWhenFull) {
    // Adds beyond the limit return null and leave the count alone, so code that adds a record must
    // check the result before writing to it.
    for (unsigned i = 0; i < MAX_PARTICLES + 5; i++) particle_add(entities);
    for (unsigned i = 0; i < MAX_PROJECTILES + 5; i++) projectile_add(entities);
    EXPECT_EQ(particle_add(entities), nullptr);
    EXPECT_EQ(projectile_add(entities), nullptr);
    EXPECT_EQ(entities.particle_count, MAX_PARTICLES);
    EXPECT_EQ(entities.projectile_count, MAX_PROJECTILES);
    entity shooter = {};
    bullet_fire(&shooter, 1, 0, 1);  // an enemy's shot is dropped
    EXPECT_EQ(entities.projectile_count, MAX_PROJECTILES);
}

TEST_F(World, DeadPlayerStopsTheTick) {
    calls.clear();
    entities.actor_count = 1;
    entities.actors[0] = {};
    entities.actors[0].update = record_actor;
    entities.actors[0].state = 1;
    entities.player.health = 0;
    particle *p = particle_add(entities);
    *p = {0, 0, 1, 0, 0, 0, {0, 0, 1, 1}, 5};
    // The particle has vx 1 and life left, so a tick that got as far as the particles would leave
    // its x at 1.
    EXPECT_EQ(game_update(), 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(entities.particles[0].x, 0);
    EXPECT_EQ(entities.player.state, 0u);
}

TEST_F(World, HitboxOverlapCountsTouchingEdges) {
    // The boxes share only the corner 4, 4 and still overlap, unlike a warp, which does not fire
    // on a shared edge.
    EXPECT_TRUE(hitbox_overlap(0, 4, 0, 4, 4, 8, 4, 8));
    EXPECT_FALSE(hitbox_overlap(0, 4, 0, 4, 5, 8, 0, 4));
    // As uint32_t, -6 and -2 wrap to 4294967290 and 4294967294, and such a box must still miss one
    // at 0..4.
    EXPECT_FALSE(hitbox_overlap(uint32_t(-6), uint32_t(-2), 0, 4, 0, 4, 0, 4));
}

TEST_F(World, RenderDrawsParticlesAtTruncatedPositions) {
    load_pack(zip_archive({{"particles.png", png_solid(4, 4, 0xFFFFFFFF)}}));
    particle_tex = static_cast<SDL_Texture *>(res_get_texture("particles").data);
    entities.player.texture = nullptr;
    particle *p = particle_add(entities);
    *p = {-8, 16 * 10, 0, 0, 0, 0, {0, 0, 1, 1}, 5};  // x -8 subpixels: column 0, not -1
    // -8 / 16 truncates to 0, where a right shift by 4 would give -1 and miss the pixel read
    // below. The row is 160 / 16 = 10.
    game_render(framebuffer, 0, 0);
    EXPECT_EQ(read_pixel(nullptr, 0, 10), 0xFFFFFFFFu);
}
