// SPDX-License-Identifier: Zlib
// Every default level, held to what a player needs: each warp can be reached
// from every place the level is entered, no actor leaves its map, and no
// pit keeps the player. Routes are found by a search over the real physics
// and then played as a recorded script through the real frame loop, with
// the enemies in place.
#include "display.h"
#include "enemy.h"
#include "fixture.h"
#include "flier.h"
#include "input.h"
#include "level.h"
#include "loader.h"
#include "player.h"
#include "playthrough.h"
#include "tilemap.h"
#include "timing.h"
#include "util.h"
#include "walker.h"
#include "warp.h"
#include "world.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct level_warp {
    int x, y, width, height;
    std::string target;
    int tox, toy;
    int facing;  // the warp's own: -1, 1, or 0 (the way the player came)
};

struct level_facts {
    std::string name;
    uint32_t width, height;  // tiles
    std::vector<level_warp> warps;
    std::vector<place> entries;
};

// The default pack's levels, their warps and the places they are entered:
// where the warps of the others lead, and the start of the game.
std::vector<level_facts> default_levels() {
    start_default_game();
    std::vector<level_facts> levels;
    for (uint64_t i = 0; i < maps.count; i++) {
        const res_entry &m = maps.entries[i];
        static world scratch;
        tile_map *map = nullptr;
        why_buffer why = {};
        if (level_load(m.data, size_t(m.size), &map, &scratch, &why))
            throw std::runtime_error(std::string(m.name) + ": " + why.text);
        level_facts f = {m.name, map->width, map->height, {}, {}};
        for (uint32_t w = 0; w < scratch.warp_count; w++) {
            const warp &wp = scratch.warps[w];
            f.warps.push_back({wp.x, wp.y, wp.width, wp.height, wp.map ? wp.map : "", wp.tox, wp.toy,
                               wp.facing});
        }
        entities_free(&scratch);
        tilemap_free(map);
        levels.push_back(f);
    }
    for (level_facts &f : levels) {
        if (f.name == "untitled") f.entries.push_back({f.name, 40, 64});
        for (const level_facts &other : levels)
            for (const level_warp &w : other.warps)
                if (w.target == f.name) f.entries.push_back({f.name, w.tox, w.toy});
    }
    return levels;
}

std::string where(const place &p) { return p.level + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

}  // namespace

TEST(Levels, EveryWarpIsReachedFromEveryEntryWithoutDying) {
    const std::vector<level_facts> levels = default_levels();
    ASSERT_GE(levels.size(), 6u);
    int crossings = 0;
    for (const level_facts &level : levels) {
        EXPECT_FALSE(level.entries.empty()) << level.name << " cannot be entered";
        EXPECT_FALSE(level.warps.empty()) << level.name << " cannot be left";
#ifdef ZOBRIT_SHORT_RUNS
        // Every warp, from the level's first entry only.
        const std::vector<place> entries(level.entries.begin(), level.entries.begin() + (level.entries.empty() ? 0 : 1));
#else
        const std::vector<place> &entries = level.entries;
#endif
        for (const place &entry : entries) {
            for (size_t w = 0; w < level.warps.size(); w++) {
                const level_warp &target = level.warps[w];
                enter(entry, true);
                // A route without a hit from the terrain if there is one.
                std::vector<uint32_t> route;
                for (int min_health : {3, 2}) {
                    route = search([&](const entity &, int fired) { return fired == int(w) ? found::yes : found::no; },
                                   min_health);
                    if (!route.empty()) break;
                }
                ASSERT_FALSE(route.empty()) << "no route from " << where(entry) << " to the warp to " << target.target;
                // The route, played through the real frame loop with the enemies.
                enter(entry, false);
                auto records = play(script(route), int(route.size()) + 10,
                                    [](const tick_record &r) { return r.game_state != GAME_PLAYING; });
                const tick_record &last = records.back();
                EXPECT_EQ(last.game_state, int(GAME_FADING_OUT))
                    << "from " << where(entry) << " the route to " << target.target << " ended at (" << last.x / 16
                    << ", " << last.y / 16 << ") with health " << last.health;
                if (last.game_state == GAME_FADING_OUT) {
                    EXPECT_STREQ(game_next_level, target.target.c_str()) << where(entry);
                    EXPECT_GT(last.health, 0) << where(entry) << " to " << target.target;
                }
                crossings++;
            }
        }
    }
    RecordProperty("crossings", crossings);
}

namespace {
bool safe_footing(const entity &p);
bool hazard_at(int px, int py);
}

TEST(Levels, EveryArrivalStandsClearOfThePortalBack) {
    // A player who holds the way it came through the fade must not be
    // carried straight back: every arrival stands on the ground, at least
    // 24 pixels from each portal that leads back where it came from, facing
    // away from it. The way back from the peak arrives at the tower's top,
    // not its foot.
    constexpr int CLEARANCE = 24;
    const std::vector<level_facts> levels = default_levels();
    for (const level_facts &from : levels) {
        for (const level_warp &w : from.warps) {
            const auto to = std::find_if(levels.begin(), levels.end(), [&](const level_facts &l) { return l.name == w.target; });
            ASSERT_NE(to, levels.end()) << from.name << " leads to " << w.target;
            const std::string arrival = from.name + " -> " + w.target + " at (" + std::to_string(w.tox) + ", " +
                                        std::to_string(w.toy) + ")";
            for (const level_warp &back : to->warps) {
                if (back.target != from.name) continue;
                // The gap between the player's body and the portal's zone.
                const int gap_x = std::max(back.x - (w.tox + 2), (w.tox - 2) - (back.x + back.width));
                const int gap_y = std::max(back.y - w.toy, (w.toy - 4) - (back.y + back.height));
                EXPECT_GE(std::max(gap_x, gap_y), CLEARANCE) << arrival << ": the portal back is at x " << back.x;
                // A portal is walked into from the level's inside: one in the
                // left half going left. The warp may turn the player.
                const int came = 2 * (w.x + w.width / 2) < int(from.width) * 8 ? -1 : 1;
                const int facing = w.facing ? w.facing : came;
                const int away = w.tox > back.x + back.width / 2 ? 1 : -1;
                EXPECT_EQ(facing, away) << arrival << ": the player arrives facing the portal back at x " << back.x;
            }
            enter({w.target, w.tox, w.toy}, true);
            run_ticks(60);
            const entity &p = entities.player;
            EXPECT_TRUE(safe_footing(p) && p.y / 16 - w.toy <= 8)
                << arrival << ": after a second the player is at (" << p.x / 16 << ", " << p.y / 16 << ")";
            if (from.name == "peak" && w.target == "tower") {
                const auto up = std::find_if(to->warps.begin(), to->warps.end(), [](const level_warp &b) { return b.target == "peak"; });
                ASSERT_NE(up, to->warps.end());
                EXPECT_LE(std::abs(w.toy - (up->y + up->height)), 16) << arrival << ": not at the tower's top";
            }
        }
    }
}

TEST(Levels, PortalsBackLookAlikeAndUnlikeTheWaysOn) {
    // A portal that leads back where the player came from (to a level met
    // earlier on the way from the start, which leads here too) must not be
    // mistaken for the way on: every portal back shows one look, every way
    // on another, told by the colours of the pixels in its zone.
    const std::vector<level_facts> levels = default_levels();
    std::map<std::string, int> depth = {{"untitled", 0}};
    for (bool grew = true; grew;) {
        grew = false;
        for (const level_facts &l : levels)
            for (const level_warp &w : l.warps)
                if (depth.count(l.name) && !depth.count(w.target)) depth[w.target] = depth[l.name] + 1, grew = true;
    }
    std::set<std::set<uint32_t>> back_looks, on_looks;
    for (const level_facts &l : levels) {
        start_default_game_at(l.name.c_str(), 4000, 4000);
        for (const level_warp &w : l.warps) {
            const auto target = std::find_if(levels.begin(), levels.end(), [&](const level_facts &t) { return t.name == w.target; });
            ASSERT_NE(target, levels.end());
            const bool returns = std::any_of(target->warps.begin(), target->warps.end(),
                                             [&](const level_warp &b) { return b.target == l.name; });
            const bool back = returns && depth.at(w.target) < depth.at(l.name);
            // The portal is drawn in one of the level's layers.
            std::set<uint32_t> look;
            for (uint32_t layer = 0; layer < tilemap->layer_count; layer++) {
                std::vector<uint32_t> pixels(size_t(w.width) * size_t(w.height));
                SDL_SetRenderTarget(renderer, tilemap->layers[layer]);
                const SDL_Rect zone = {w.x, w.y, w.width, w.height};
                SDL_RenderReadPixels(renderer, &zone, SDL_PIXELFORMAT_RGBA8888, pixels.data(), w.width * 4);
                SDL_SetRenderTarget(renderer, nullptr);
                for (uint32_t p : pixels)
                    if ((p & 0xFF) == 0xFF) look.insert(p);
            }
            EXPECT_FALSE(look.empty()) << l.name << " -> " << w.target << ": no portal drawn";
            (back ? back_looks : on_looks).insert(look);
        }
    }
    // A look is its own colours: those every portal of the kind shows and
    // no portal of the other kind does.
    const auto own = [](const std::set<std::set<uint32_t>> &kind, const std::set<std::set<uint32_t>> &other) {
        std::set<uint32_t> shared = *kind.begin(), seen_in_other;
        for (const auto &look : kind)
            for (auto c = shared.begin(); c != shared.end();) c = look.count(*c) ? std::next(c) : shared.erase(c);
        for (const auto &look : other) seen_in_other.insert(look.begin(), look.end());
        for (auto c = shared.begin(); c != shared.end();) c = seen_in_other.count(*c) ? shared.erase(c) : std::next(c);
        return shared.size();
    };
    ASSERT_FALSE(back_looks.empty());
    ASSERT_FALSE(on_looks.empty());
    EXPECT_GT(own(back_looks, on_looks), 0u) << "the portals back share no colour of their own";
    EXPECT_GT(own(on_looks, back_looks), 0u) << "the ways on share no colour of their own";
}

TEST(Levels, TheEndRoomShowsTheWaysTimeAndItsPortalHomeBeginsANewRun) {
    // The run reaches the end room after 7:30.25 with one heart left: the
    // room shows that time under THE END (whether or not --timer is on),
    // and its portal home gives a new run: three hearts, the time shown
    // from nothing, while the split lines count on.
    start_default_game_at("foundry", 40, 64);
    timing_run_ticks = 27015;
    timing_run_began = 0;
    entities.player.health = 1;
    level_request("end", 24, 72, 0, false);
    ASSERT_EQ(level_switch(), 0);
    game_state = GAME_PLAYING;
    ASSERT_TRUE(entities.clock.marked);
    EXPECT_EQ(entities.clock.ticks, 27015u);
    // The time in the picture: the digits' pixels appear over the clock's
    // place, and only with the clock there.
    const auto digits_drawn = [] {
        int cam_x = 0, cam_y = 0;
        camera_position(&cam_x, &cam_y);
        game_render(framebuffer, cam_x, cam_y);
        int drawn = 0;
        const int x = entities.clock.x - cam_x, y = entities.clock.y - cam_y;
        for (int dy = -8; dy < 0; dy++)
            for (int dx = -20; dx < 20; dx++) drawn += read_pixel(nullptr, x + dx, y + dy) == 0xF4EEDEFF;  // the digits' white
        return drawn;
    };
    const int with_clock = digits_drawn();
    entities.clock.marked = 0;
    EXPECT_GT(with_clock, digits_drawn() + 20);
    entities.clock.marked = 1;

    auto records = play([](int, const world &) { return uint32_t(INPUT_RIGHT); }, 600,
                        [](const tick_record &r) { return r.map_width == 96; });  // the meadows
    ASSERT_FALSE(records.empty());
    EXPECT_STREQ(level_current(), "untitled");
    EXPECT_EQ(entities.player.health, PLAYER_START_HEALTH);
    EXPECT_LT(timing_run_ticks - timing_run_began, 60u);
    EXPECT_GT(timing_run_ticks, 27015u);
    timing_run_ticks = timing_run_began = 0;  // as a new game has them
}

TEST(Levels, TheFirstWalkerCannotKillAPlayerWhoStandsStillForTenSeconds) {
    // A new player who stops in front of the meadows' first walker to look
    // at it (either side, near or at the edge of its sight) still stands
    // after ten seconds, however many of its shots have hit.
    start_default_game();
    int first = INT32_MAX;
    for (unsigned i = 0; i < MAX_ACTORS; i++)
        if (entities.actors[i].state && entities.actors[i].update == walker_update)
            first = std::min(first, int(entities.actors[i].x / 16));
    ASSERT_NE(first, INT32_MAX);
    int stood = 0;
    for (int dx : {-60, -44, -32, -20, 20, 32, 44, 60}) {
        start_default_game_at("untitled", first + dx, 64);
        run_ticks(20);
        if (!safe_footing(entities.player)) continue;  // not a place to stand
        stood++;
        const auto records = play([](int, const world &) { return 0u; }, 600);
        EXPECT_GT(records.back().health, 0) << "standing at " << dx << " px from the walker";
    }
    EXPECT_GE(stood, 6);
}

TEST(Levels, TheHopsOverLavaAndSpikesWorkFromTheLastThirdOfAPlatformWithAnyJump) {
    // The foundry says "hop, do not leap", and the dunes' pillars stand over
    // spikes: a player running along a platform there who jumps anywhere on
    // its last third, holding the jump for 10 ticks or longer (any jump the
    // game has), lands on the next platform unhurt. No hop asks for a
    // narrow window of place or timing.
    const struct {
        const char *level;
        int first_column, last_column;  // where the hops begin (a platform's right edge)
    } fields[] = {{"untitled", 28, 64}, {"caves", 20, 46}, {"peak", 21, 47}, {"foundry", 11, 42}, {"dunes", 14, 62}};
    for (const auto &field : fields) {
        start_default_game_at(field.level, 4000, 4000);
        // Platforms: runs of solid cells with open air over them.
        struct span { int left, right, top; };
        std::vector<span> tops;
        for (uint32_t row = 2; row < tilemap->height; row++) {
            const auto top = [&](int cx) {
                return (tilemap_tile_raw(tilemap, unsigned(cx), row) & TILE_SOLID) &&
                       !(tilemap_tile_raw(tilemap, unsigned(cx), row - 1) & (TILE_SOLID | TILE_HAZARD)) &&
                       !(tilemap_tile_raw(tilemap, unsigned(cx), row) & TILE_HAZARD);
            };
            for (int x = 0; x < int(tilemap->width);) {
                if (!top(x)) { x++; continue; }
                int end = x;
                while (end + 1 < int(tilemap->width) && top(end + 1)) end++;
                // A stump one tile wide is for climbing out, not a platform.
                if (end > x) tops.push_back({x * 8, (end + 1) * 8, int(row) * 8});
                x = end + 1;
            }
        }
        int tried = 0, failed = 0, hidden = 0;
        std::string worst;
        for (const span &from : tops) {
            if (from.right / 8 <= field.first_column || from.right / 8 > field.last_column) continue;
            // The next platform to the right within a hop, no higher than a step.
            const span *to = nullptr;
            for (const span &t : tops)
                if (t.left > from.right && t.left - from.right <= 48 && t.top >= from.top - 8 && t.top <= from.top + 16 &&
                    (!to || t.left < to->left))
                    to = &t;
            if (!to) continue;
            // The hazard the hop crosses: the first below the gap's middle.
            int hazard_y = -1;
            for (int y = from.top; y < int(tilemap->height) * 8 && hazard_y < 0; y += 8)
                if (hazard_at((from.right + to->left) / 2, y)) hazard_y = y / 8 * 8;
            if (hazard_y < 0) continue;
            // The last third of a catwalk or pillar; of long ground, its last tile.
            const int third = std::clamp((from.right - from.left) / 3, 1, 8);
            for (int takeoff = from.right - third; takeoff < from.right; takeoff++) {
                for (int hold = 10; hold <= 58; hold += 4) {  // past the longest jump
                    // A run-up of up to 40 pixels along the platform (running speed is reached at once).
                    enter({field.level, std::max(from.left + 2, takeoff - 40), from.top}, true);
                    const int health = entities.player.health;
                    int t = 0;
                    while (entities.player.x / 16 < takeoff && t++ < 200) tick(INPUT_RIGHT);
                    ASSERT_GE(entities.player.x / 16, takeoff) << field.level << ": the run-up ends short";
                    const entity &p = entities.player;
                    bool landed = false, out_of_sight = false;
                    for (int air = 0; air < 90 && p.health == health && !landed; air++) {
                        tick(air < hold ? INPUT_RIGHT | INPUT_JUMP : uint32_t(INPUT_RIGHT));
                        landed = air > 2 && safe_footing(p) && p.y / 16 == to->top && p.x / 16 >= to->left && p.x / 16 < to->right;
                        // What the hop is over stays in the picture all the way.
                        int cam_x = 0, cam_y = 0;
                        camera_position(&cam_x, &cam_y);
                        out_of_sight = out_of_sight || hazard_y + 8 > cam_y + SCREEN_HEIGHT;
                    }
                    tried++;
                    if (out_of_sight && hidden++ < 3)
                        worst += "\n  " + std::string(field.level) + " from x " + std::to_string(takeoff) + " holding " +
                                 std::to_string(hold) + ": the hazard below leaves the picture";
                    if (!landed && failed++ < 6)
                        worst += "\n  " + std::string(field.level) + " from x " + std::to_string(takeoff) + " to " +
                                 std::to_string(to->left) + " holding " + std::to_string(hold) + ": at (" +
                                 std::to_string(p.x / 16) + ", " + std::to_string(p.y / 16) + ") health " +
                                 std::to_string(p.health);
                }
            }
        }
        EXPECT_GT(tried, 0) << field.level;
        EXPECT_EQ(failed, 0) << failed << " of " << tried << " hops fail, among them:" << worst;
        EXPECT_EQ(hidden, 0) << hidden << " of " << tried << " hops lose sight of the hazard, among them:" << worst;
    }
}

TEST(Levels, EveryFlierPathRunsThroughTheOpen) {
    // A flier flies from point to point of its path, both ways at once
    // until one is reached, then straight on: the body it meets walls with
    // (4x4 pixels over its feet) must find no solid tile anywhere on the way,
    // or the flier stalls against a floor.
    int fliers = 0;
    std::vector<std::string> names;
    start_default_game();
    for (uint64_t i = 0; i < maps.count; i++) names.push_back(maps.entries[i].name);
    for (const std::string &name : names) {
        start_default_game_at(name.c_str(), 4000, 4000);
        const blob m = res_get_map(name.c_str());
        map_entity_reader r = mapfile_entities(m.data, size_t(m.size), tilemap->entities_offset);
        for (const char *kind; mapfile_next_entity(&r, &kind) == MAP_ENTITY_NEXT;) {
            std::map<std::string, std::string> props;
            for (const char *key, *value; mapfile_next_property(&r, &key, &value) == MAP_ENTITY_NEXT;) props[key] = value;
            if (strcmp(kind, "flier") != 0) continue;
            fliers++;
            const int x0 = std::stoi(props["x"]), y0 = std::stoi(props["y"]);
            std::vector<std::pair<int, int>> points;
            std::istringstream path(props["path"]);
            for (std::string pair; path >> pair;)
                points.push_back({x0 + std::stoi(pair), y0 + std::stoi(pair.substr(pair.find(',') + 1))});
            for (size_t p = 0; p < points.size(); p++) {
                auto [x, y] = points[p];
                const auto [tx, ty] = points[(p + 1) % points.size()];
                for (;;) {
                    EXPECT_FALSE(tilemap_area(tilemap, x - 2, y - 4, x + 2, y) & TILE_SOLID)
                        << name << ": the flier at (" << x0 << ", " << y0 << ") meets a solid tile at (" << x << ", " << y
                        << ") on its way to (" << tx << ", " << ty << ")";
                    if (x == tx && y == ty) break;
                    x += (tx > x) - (tx < x), y += (ty > y) - (ty < y);
                }
            }
        }
    }
    EXPECT_GT(fliers, 0);
}

TEST(Levels, NoActorLeavesItsMap) {
    const std::vector<level_facts> levels = default_levels();
    for (const level_facts &level : levels) {
        enter(level.entries.front(), false);
        const int right = int(level.width) * 8, bottom = int(level.height) * 8;
        for (int t = 0; t < 10000; t++) {
            entities.player.health = 3;  // kept alive where it entered
            input_now.held = input_now.pressed = 0;
            ASSERT_EQ(game_update(), 0);
            if (game_state != GAME_PLAYING) game_state = GAME_PLAYING;
            for (unsigned i = 0, seen = 0; i < MAX_ACTORS && seen < entities.actor_count; i++) {
                const entity &a = entities.actors[i];
                if (!a.state) continue;
                seen++;
                const int x = a.x / 16, y = a.y / 16;
                ASSERT_TRUE(x >= 0 && x <= right && y >= 0 && y <= bottom)
                    << level.name << ": actor " << i << " at (" << x << ", " << y << ") on tick " << t;
            }
        }
    }
}

namespace {

bool hazard_at(int px, int py) { return tilemap_tile(tilemap, px, py) & TILE_HAZARD; }
bool solid_at(int px, int py) { return tilemap_tile(tilemap, px, py) & TILE_SOLID; }

// Standing on safe ground: on the floor, nothing harmful at the feet, below
// or within a tile to either side.
bool safe_footing(const entity &p) {
    if (p.state != PLAYER_IDLE && p.state != PLAYER_RUN) return false;
    const int x = p.x / 16, y = p.y / 16;
    for (int dx : {-8, 0, 8})
        if (hazard_at(x + dx, y - 2) || hazard_at(x + dx, y + 2)) return false;
    return solid_at(x, y + 2);
}

}  // namespace

TEST(Levels, EveryPitCanBeClimbedOutOf) {
    const std::vector<level_facts> levels = default_levels();
    int pits = 0;
    for (const level_facts &level : levels) {
        enter(level.entries.front(), true);
        // Every floor cell a hazard can put the player on: hazard in the
        // cell or in the floor under it.
        std::vector<place> spots;
        for (uint32_t row = 1; row + 1 < level.height; row++)
            for (uint32_t col = 1; col + 1 < level.width; col++) {
                const uint32_t cell = tilemap_tile_raw(tilemap, col, row);
                const uint32_t floor = tilemap_tile_raw(tilemap, col, row + 1);
                if ((cell & TILE_SOLID) || !(floor & TILE_SOLID)) continue;
                if ((cell | floor) & TILE_HAZARD) spots.push_back({level.name, int(col) * 8 + 4, int(row + 1) * 8});
            }
        for (const place &spot : spots) {
            enter(spot, true);
            std::vector<uint32_t> way_out = search(
                [](const entity &p, int) { return safe_footing(p) ? found::yes : found::no; }, 1);
            EXPECT_FALSE(way_out.empty()) << "no way out of " << where(spot);
            pits++;
        }
    }
    EXPECT_GT(pits, 10);
    RecordProperty("pit_cells", pits);
}

namespace {

TEST(Levels, AFallFromAnyTowerFloorLandsUnhurtAtMostThreeFloorsLower) {
    // A missed jump in the tower costs time, not a heart, and not the
    // whole climb: leaving either end of any floor lands unhurt at most
    // three floors (48 pixels) lower, however the player leaves it. The
    // grates that catch such falls count as floors here: walking off one
    // must not drop further either. One-tile grates are too narrow to walk.
    enter({"tower", 32, 304}, true);
    const int ground = int(tilemap->height) - 2;
    struct floor_run {
        int row, x0, x1;
    };
    std::vector<floor_run> floors;
    for (int row = 1; row < ground; row++)
        for (int x = 1; x < int(tilemap->width) - 1; x++) {
            auto floor_at = [&](int tx) {
                return (tilemap_tile_raw(tilemap, unsigned(tx), unsigned(row)) & TILE_SOLID) &&
                       !(tilemap_tile_raw(tilemap, unsigned(tx), unsigned(row - 1)) & TILE_SOLID);
            };
            if (!floor_at(x)) continue;
            int end = x;
            while (end + 1 < int(tilemap->width) - 1 && floor_at(end + 1)) end++;
            if (end > x) floors.push_back({row, x, end});
            x = end;
        }
    ASSERT_GE(floors.size(), 10u);
    // Stepping off and letting go drops straight down; holding the key
    // drifts outwards, the further the faster the player ran.
    struct leaving {
        int run_up;  // pixels run before the edge
        bool hold;   // the key held through the fall
        const char *name;
    };
    constexpr leaving ways_off[] = {
        {0, false, "stepping off"},
        {0, true, "walking off holding the key"},
        {24, true, "running off holding the key"},
    };
    auto standing = [] { return entities.player.state == PLAYER_IDLE || entities.player.state == PLAYER_RUN; };
    int falls = 0;
    for (const floor_run &f : floors)
        for (int way : {-1, 1})
            for (const leaving &how : ways_off) {
                const int edge = way < 0 ? f.x0 * 8 + 2 : f.x1 * 8 + 6;
                if (solid_at(edge + way * 8, f.row * 8 - 4) || solid_at(edge + way * 8, f.row * 8 + 4)) continue;  // a wall
                enter({"tower", edge - way * how.run_up, f.row * 8}, true);
                const uint32_t bits = way < 0 ? INPUT_LEFT : INPUT_RIGHT;
                int t = 0;
                while (entities.player.y / 16 <= f.row * 8 && t++ < 120) tick(bits);
                while (!standing() && t++ < 300) tick(how.hold ? bits : 0);
                falls++;
                const int landed_row = entities.player.y / 16 / 8;
                const std::string fall = "off row " + std::to_string(f.row) + " (" + std::to_string(f.x0) + ".." +
                                         std::to_string(f.x1) + ") to the " + (way < 0 ? "left, " : "right, ") + how.name;
                EXPECT_EQ(entities.player.health, PLAYER_START_HEALTH) << fall;
                EXPECT_TRUE(standing()) << fall;
                EXPECT_LE(landed_row - f.row, 6) << fall << ", lands on row " << landed_row << " at x " << entities.player.x / 16;
                // And the climb goes on from there: back up to the floor left.
                if (standing() && landed_row > f.row) {
                    const int row = f.row;
                    const std::vector<uint32_t> back = search(
                        [row](const entity &p, int) {
                            return (p.state == PLAYER_IDLE || p.state == PLAYER_RUN) && p.y / 16 == row * 8 ? found::yes
                                                                                                             : found::no;
                        },
                        PLAYER_START_HEALTH);
                    EXPECT_FALSE(back.empty()) << fall << ": no way back up from row " << landed_row << " at x "
                                               << entities.player.x / 16;
                }
            }
    EXPECT_GE(falls, 60);
}

TEST(Levels, EveryPlaceAPlayerStopsHasASpotToStandSafelyForTenSeconds) {
    // Where a careful player stops to look on the way through a level (in
    // sight of an enemy, or at the edge of a pit of spikes or lava before
    // jumping it), there is a spot near it where standing still for ten
    // seconds costs nothing: out of every enemy's line of fire and off every
    // hazard. The way is the play-through search's route from the level's
    // first entry to its way on; the enemies met before a stop on it are
    // taken to be beaten by then.
    const std::vector<level_facts> levels = default_levels();
    int stops = 0;
    for (const level_facts &level : levels) {
        // The route, as the player's feet every tick, from the entry
        // farthest from the way on (the arrival from the level before).
        const size_t in_run = size_t(std::find(RUN_ORDER, RUN_ORDER + RUN_LEVELS, level.name) - RUN_ORDER);
        ASSERT_LT(in_run, RUN_LEVELS) << level.name;
        const char *next = RUN_ORDER[(in_run + 1) % RUN_LEVELS];
        const auto on = std::find_if(level.warps.begin(), level.warps.end(), [&](const level_warp &w) { return w.target == next; });
        ASSERT_NE(on, level.warps.end()) << level.name;
        const place from = *std::max_element(level.entries.begin(), level.entries.end(), [&](const place &a, const place &b) {
            return std::hypot(a.x - on->x, a.y - on->y) < std::hypot(b.x - on->x, b.y - on->y);
        });
        const std::vector<feet> way = route_feet(from, next);
        ASSERT_FALSE(way.empty()) << level.name;
        auto progress = [&](int x, int y) {
            size_t best = 0;
            for (size_t i = 1; i < way.size(); i++)
                if (std::abs(way[i].x - x) + 2 * std::abs(way[i].y - y) <
                    std::abs(way[best].x - x) + 2 * std::abs(way[best].y - y))
                    best = i;
            return best;
        };

        enter(from, false);
        struct stop {
            int x, y;    // pixels, the feet
            int reach;   // how far to either side of it a spot may be
            int below;   // and how far down (a flier is seen from the floor under it)
            int enemy;   // the actor's slot, or -1
            const char *what;
        };
        std::vector<stop> here;
        std::vector<size_t> met_at(MAX_ACTORS, SIZE_MAX);
        for (uint32_t i = 0, seen = 0; i < MAX_ACTORS && seen < entities.actor_count; i++) {
            const entity &a = entities.actors[i];
            if (!a.state) continue;
            seen++;
            if (a.free != walker_free && a.free != flier_free) continue;
            const bool walker = a.free == walker_free;
            here.push_back({a.x / 16, a.y / 16, 152, walker ? 40 : 88, int(i), walker ? "a walker" : "a flier"});
            met_at[i] = progress(a.x / 16, a.y / 16);
        }
        // The edges of every hazard floor: spikes or lava with open air above.
        const int w = int(tilemap->width), h = int(tilemap->height);
        auto tile = [](int x, int y) { return tilemap_tile_raw(tilemap, unsigned(x), unsigned(y)); };
        for (int y = 1; y < h; y++)
            for (int x = 0; x < w; x++) {
                if (!(tile(x, y) & TILE_HAZARD) || (tile(x, y - 1) & (TILE_SOLID | TILE_HAZARD))) continue;
                int end = x;
                while (end + 1 < w && (tile(end + 1, y) & TILE_HAZARD) && !(tile(end + 1, y - 1) & TILE_SOLID)) end++;
                // The edge the way comes to first is where the player stops.
                const stop left = {x * 8 - 12, y * 8, 24, 40, -1, "the edge of a hazard"};
                const stop right = {(end + 1) * 8 + 12, y * 8, 24, 40, -1, "the edge of a hazard"};
                here.push_back(progress(left.x, left.y) <= progress(right.x, right.y) ? left : right);
                x = end;
            }
        for (const stop &s : here) {
            const size_t at = s.enemy >= 0 ? met_at[size_t(s.enemy)] : progress(s.x, s.y);
            // Spots on floors around it, nearest first.
            std::vector<std::pair<int, int>> spots;
            for (int dx = -s.reach; dx <= s.reach; dx += 4)
                for (int row = std::max(1, (s.y - 40) / 8); row <= std::min(h - 1, (s.y + s.below) / 8); row++) {
                    const int x = s.x + dx;
                    if (x < 8 || x >= (w - 1) * 8) continue;
                    if ((tile(x / 8, row) & TILE_SOLID) && !(tile(x / 8, row) & TILE_HAZARD) &&
                        !(tile(x / 8, row - 1) & (TILE_SOLID | TILE_HAZARD)))
                        spots.push_back({x, row * 8});
                }
            std::sort(spots.begin(), spots.end(), [&](auto a, auto b) {
                return std::abs(a.first - s.x) + std::abs(a.second - s.y) < std::abs(b.first - s.x) + std::abs(b.second - s.y);
            });
            bool safe = false;
            for (const auto &[x, y] : spots) {
                start_default_game_at(level.name.c_str(), x, y);
                // A fresh start: the level's actors are in its first slots.
                for (uint32_t i = 0, live = entities.actor_count; i < live; i++)
                    if (met_at[i] < at && int(i) != s.enemy && entities.actors[i].state) enemy_remove(&entities.actors[i]);
                run_ticks(10);
                if (!safe_footing(entities.player)) continue;
                run_ticks(600);
                if (entities.player.health == PLAYER_START_HEALTH && safe_footing(entities.player)) {
                    safe = true;
                    break;
                }
            }
            stops++;
            EXPECT_TRUE(safe) << level.name << ": no safe spot near " << s.what << " at (" << s.x << ", " << s.y
                              << ") among " << spots.size();
        }
    }
    EXPECT_GE(stops, 30);
}

// WCAG's contrast ratio of two opaque colours (0xRRGGBBAA), from 1 to 21.
double contrast(uint32_t a, uint32_t b) {
    auto luminance = [](uint32_t c) {
        double sum = 0;
        const double weight[3] = {0.2126, 0.7152, 0.0722};
        for (int i = 0; i < 3; i++) {
            const double v = double((c >> (24 - 8 * i)) & 0xFF) / 255;
            sum += weight[i] * (v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return sum;
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(Levels, TheHeartsReadOnEveryLevelsBackdrop) {
    // The hearts are drawn over whatever lies in the picture's corner: the
    // level's background colour or its backdrop art. Each heart's outline
    // (its pixels beside clear ones, and those beside them: two pixels
    // deep) has a colour that stands out from each of those by at least 3:1.
    std::vector<std::string> names;
    start_default_game();
    for (uint64_t i = 0; i < maps.count; i++) names.push_back(maps.entries[i].name);
    int w = 0, h = 0, bw = 0, bh = 0;
    const std::vector<uint32_t> hud = texture_pixels("hud", &w, &h), backdrop = texture_pixels("backdrop", &bw, &bh);
    ASSERT_FALSE(hud.empty());
    std::set<uint32_t> behind(backdrop.begin(), backdrop.end());
    for (const std::string &name : names) {
        start_default_game_at(name.c_str(), 4000, 4000);
        const uint8_t *bg = tilemap->bg_color;
        behind.insert(uint32_t(bg[0]) << 24 | uint32_t(bg[1]) << 16 | uint32_t(bg[2]) << 8 | 0xFF);
    }
    for (int heart = 0; heart < 2; heart++) {
        std::set<uint32_t> outline;
        const int x0 = heart * w / 2;
        const auto clear = [&](int cx, int cy) {
            return cx < x0 || cy < 0 || cx >= x0 + w / 2 || cy >= h || (hud[size_t(cy) * w + cx] & 0xFF) == 0;
        };
        const auto beside = [](int x, int y, auto &&is) { return is(x - 1, y) || is(x + 1, y) || is(x, y - 1) || is(x, y + 1); };
        const auto edge = [&](int x, int y) { return !clear(x, y) && beside(x, y, clear); };
        for (int y = 0; y < h; y++)
            for (int x = x0; x < x0 + w / 2; x++)
                if (edge(x, y) || (!clear(x, y) && beside(x, y, edge))) outline.insert(hud[size_t(y) * w + x] | 0xFF);
        for (uint32_t colour : behind) {
            if ((colour & 0xFF) != 0xFF) continue;  // clear art shows the colour under it
            double best = 0;
            for (uint32_t o : outline) best = std::max(best, contrast(o, colour));
            EXPECT_GE(best, 3.0) << (heart ? "the empty" : "the full") << " heart over #" << std::hex << (colour >> 8);
        }
    }
}

TEST(Levels, WhatLooksLikeAFloorIsSolidAndSemisolidLooksLikeHaze) {
    start_default_game();
    int w = 0, h = 0;
    const std::vector<uint32_t> tiles = texture_pixels("tiles", &w, &h);
    ASSERT_EQ(w, 128);
    const blob table = res_get_collision("tiles");
    const auto *flags = static_cast<const uint32_t *>(table.data);
    // The tiles the levels' middle layers use: what the player meets.
    std::set<uint64_t> used;
    for (const auto &file : std::filesystem::directory_iterator(ZOBRIT_SOURCE_DIR "/assets/levels")) {
        std::ifstream in(file.path());
        const nlohmann::json map = nlohmann::json::parse(in);
        for (const auto &layer : map["layers"])
            if (layer["name"] == "middle")
                for (const auto &gid : layer["data"])
                    if (gid.get<uint64_t>() >= 1 && gid.get<uint64_t>() <= 128) used.insert(gid.get<uint64_t>() - 1);
    }
    ASSERT_FALSE(used.empty());
    for (uint64_t v : used) {
        if (v >= table.size) continue;
        const int x0 = int(v % 16) * 8, y0 = int(v / 16) * 8;
        bool opaque_top = false, opaque_anywhere = false;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                const bool opaque = (tiles[size_t((y0 + y) * w + x0 + x)] & 0xFF) == 0xFF;
                opaque_anywhere |= opaque;
                opaque_top |= opaque && y == 0;
            }
        // A tile with a solid-looking top edge carries the player, unless it hurts.
        if (opaque_top) {
            EXPECT_TRUE(flags[v] & (TILE_SOLID | TILE_HAZARD)) << "tile " << v << " looks like a floor";
        }
        // What the player passes and walkers will not step on is drawn see-through.
        if ((flags[v] & TILE_SEMISOLID) && !(flags[v] & TILE_SOLID)) {
            EXPECT_FALSE(opaque_anywhere) << "semisolid tile " << v << " looks solid";
        }
    }
}

TEST(Levels, TheHeroAndTheWalkersAreAsWideAsTheBodyThatMeetsWalls) {
    // The body's own colours stay within the four pixels of the collision
    // box (frame columns 6 to 9), facing either way; the outline may pass
    // it by a pixel, a sword or gun may stand beside it.
    struct {
        const char *texture;
        std::vector<uint32_t> body;  // RGBA
    } sheets[] = {
        {"kelo", {0xF0BA8CFF, 0xC43A40FF, 0x4060B8FF}},  // skin, hair, tunic
        {"enemy", {0x80808CFF}},                         // grey shell
    };
    start_default_game();
    for (const auto &s : sheets) {
        int w = 0, h = 0;
        const std::vector<uint32_t> pixels = texture_pixels(s.texture, &w, &h);
        ASSERT_FALSE(pixels.empty()) << s.texture;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint32_t p = pixels[size_t(y * w + x)];
                if (std::find(s.body.begin(), s.body.end(), p) == s.body.end()) continue;
                const int column = x % 16;
                EXPECT_TRUE(column >= 6 && column <= 9)
                    << s.texture << ": body pixel at (" << x << ", " << y << "), column " << column << " of its frame";
            }
    }
}

TEST(Levels, NoActorStartsInsideSolidTilesAndTheOuterWallsAreClosed) {
    const std::vector<level_facts> levels = default_levels();
    for (const level_facts &level : levels) {
        enter(level.entries.front(), false);
        const entity *stuck[MAX_ACTORS];
        const uint32_t count = level_stuck_actors(tilemap, entities, stuck, MAX_ACTORS);
        for (uint32_t i = 0; i < count; i++)
            ADD_FAILURE() << level.name << ": the actor at (" << stuck[i]->x / 16 << ", " << stuck[i]->y / 16
                          << ") starts inside solid tiles";
        // A wall at either end of the level, once it starts, reaches the
        // bottom: no strip of sky under it.
        for (unsigned column : {0u, level.width - 1}) {
            bool wall = false;
            for (unsigned row = 0; row < level.height; row++) {
                const bool solid = tilemap_tile_raw(tilemap, column, row) & TILE_SOLID;
                EXPECT_TRUE(solid || !wall) << level.name << ": the wall in column " << column << " is open at row "
                                            << row;
                wall = wall || solid;
            }
        }
    }
}

TEST(Levels, EveryWarpIsMarkedByAPortal) {
    // The tiles that mark a warp carry the property "marks" = "warp" in the
    // levels' Tiled sources; each warp covers at least one of them in the
    // ground layer, the one drawn where the actors stand.
    const std::vector<level_facts> levels = default_levels();
    for (const level_facts &level : levels) {
        std::ifstream source(ZOBRIT_SOURCE_DIR "/assets/levels/" + level.name + ".tmj");
        const nlohmann::json map = nlohmann::json::parse(source);
        std::set<uint32_t> portals;
        for (const auto &set : map["tilesets"])
            for (const auto &tile : set.value("tiles", nlohmann::json::array()))
                for (const auto &p : tile.value("properties", nlohmann::json::array()))
                    if (p["name"] == "marks" && p["value"] == "warp")
                        portals.insert(set["firstgid"].get<uint32_t>() + tile["id"].get<uint32_t>());
        ASSERT_FALSE(portals.empty()) << level.name;
        std::vector<uint32_t> ground;
        for (const auto &layer : map["layers"])
            if (layer["name"] == "middle") ground = layer["data"].get<std::vector<uint32_t>>();
        ASSERT_EQ(ground.size(), size_t(level.width) * level.height) << level.name;
        for (const level_warp &w : level.warps) {
            bool marked = false;
            for (int y = w.y / 8; y * 8 < w.y + w.height; y++)
                for (int x = w.x / 8; x * 8 < w.x + w.width; x++)
                    marked = marked || portals.count(ground[size_t(y) * level.width + size_t(x)]);
            EXPECT_TRUE(marked) << level.name << ": the warp to " << w.target << " at (" << w.x << ", " << w.y
                                << ") shows no portal";
        }
    }
}

TEST(Levels, TheFrontLayerNeverHidesAnActorWhereActorsStand) {
    // Where an actor can stand (the two cells above a floor), the front
    // layer holds only slight things: grass, flowers, torches, at most 24
    // of a tile's 64 pixels drawn, never a bush or a wall.
    constexpr int MOST_PIXELS = 24;
    const std::vector<level_facts> levels = default_levels();
    int w = 0, h = 0;
    const std::vector<uint32_t> tiles = texture_pixels("tiles", &w, &h);
    ASSERT_EQ(w, 128);
    auto drawn = [&](unsigned v) {
        int n = 0;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) n += (tiles[size_t(8 * (v / 16) + y) * 128 + 8 * (v % 16) + x] & 0xFF) != 0;
        return n;
    };
    for (const level_facts &level : levels) {
        enter(level.entries.front(), false);
        const blob bytes = res_get_map(level.name.c_str());
        map_header header;
        ASSERT_EQ(mapfile_read(bytes.data, size_t(bytes.size), &header, nullptr), 0) << level.name;
        ASSERT_LT(header.middle, header.layer_count) << level.name << " has no front layer";
        ASSERT_STREQ(header.tilesets[0].name, "tiles") << level.name;
        const unsigned char *front = header.tiles + size_t(header.middle) * header.width * header.height;
        for (unsigned y = 1; y + 1 < header.height; y++) {
            for (unsigned x = 0; x < header.width; x++) {
                const bool floor = (tilemap_tile_raw(tilemap, x, y + 1) & TILE_SOLID) &&
                                   !(tilemap_tile_raw(tilemap, x, y) & TILE_SOLID);
                if (!floor) continue;
                for (unsigned row : {y, y - 1}) {
                    const unsigned v = front[size_t(row) * header.width + x];
                    if (v == 0 || v >= 128) continue;  // nothing, or not of the tiles sheet
                    EXPECT_LE(drawn(v), MOST_PIXELS) << level.name << ": front tile " << v << " at (" << x << ", "
                                                     << row << ") hides whoever stands there";
                }
            }
        }
    }
}

TEST(Levels, TheFirstLevelShowsEachKeyBeforeItIsNeeded) {
    // The keycaps carry the tile property "key"; the first level shows the
    // arrows on its first screen, A before its first hazard and S before
    // its first walker.
    std::ifstream source(ZOBRIT_SOURCE_DIR "/assets/levels/untitled.tmj");
    const nlohmann::json map = nlohmann::json::parse(source);
    std::map<uint32_t, std::string> keys;
    for (const auto &set : map["tilesets"])
        for (const auto &tile : set.value("tiles", nlohmann::json::array()))
            for (const auto &p : tile.value("properties", nlohmann::json::array()))
                if (p["name"] == "key") keys[set["firstgid"].get<uint32_t>() + tile["id"].get<uint32_t>()] = p["value"];
    const int width = map["width"];
    std::map<std::string, int> shown_at;  // the first column showing each key
    for (const auto &layer : map["layers"]) {
        if (layer["type"] != "tilelayer") continue;
        const std::vector<uint32_t> gids = layer["data"];
        for (size_t i = 0; i < gids.size(); i++)
            if (keys.count(gids[i]) && !shown_at.count(keys[gids[i]])) shown_at[keys[gids[i]]] = int(i % size_t(width));
    }
    start_default_game();
    int first_hazard = width, first_walker = width;
    for (int x = 0; x < width; x++)
        for (unsigned y = 0; y < tilemap->height; y++)
            if (tilemap_tile_raw(tilemap, unsigned(x), y) & TILE_HAZARD) first_hazard = std::min(first_hazard, x);
    for (unsigned i = 0; i < entities.actor_count; i++)
        if (entities.actors[i].state && entities.actors[i].update == walker_update)
            first_walker = std::min(first_walker, entities.actors[i].x / 16 / 8);
    struct {
        const char *key;
        int before;
    } cases[] = {{"left", SCREEN_WIDTH / 8}, {"right", SCREEN_WIDTH / 8}, {"jump", first_hazard}, {"attack", first_walker}};
    for (const auto &c : cases) {
        ASSERT_TRUE(shown_at.count(c.key)) << c.key << " is never shown";
        EXPECT_LT(shown_at[c.key], c.before) << c.key;
    }
}
