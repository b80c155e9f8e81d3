// SPDX-License-Identifier: Zlib
// What the game does when the system refuses it something: a window, a
// renderer, a texture, memory. The test binary wraps those calls so that a
// test can make the next one fail.
#include "display.h"
#include "fixture.h"
#include "loader.h"
#include "tilemap.h"
#include "world.h"
#include "zip.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

// Counts down to the call that fails: 0 is off, 1 fails the next call.
int fail_window, fail_renderer, fail_texture, fail_realloc, fail_malloc;

namespace {

// Gives true once, on the call that brings the counter from 1 to 0; it then rests at 0 and later
// calls go through. A countdown of 3 lets two calls pass and fails the third.
bool take(int &countdown) {
    if (countdown == 0) return false;
    return --countdown == 0;
}

}  // namespace

extern "C" {
// These names follow the linker's wrap option: a call to a wrapped function lands in its __wrap_
// twin, and the __real_ name reaches the genuine one. C linkage keeps the names unmangled, so that
// the linker can match them.
SDL_Window *__real_SDL_CreateWindow(const char *, int, int, int, int, Uint32);
SDL_Renderer *__real_SDL_CreateRenderer(SDL_Window *, int, Uint32);
SDL_Texture *__real_SDL_CreateTexture(SDL_Renderer *, Uint32, int, int, int);
void *__real_realloc(void *, size_t);
void *__real_malloc(size_t);

SDL_Window *__wrap_SDL_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags) {
    if (take(fail_window)) {
        // The game's message ends in SDL's error text, so a made-up failure has to leave one
        // behind, as a real one would.
        SDL_SetError("no windows today");
        return nullptr;
    }
    return __real_SDL_CreateWindow(title, x, y, w, h, flags);
}
SDL_Renderer *__wrap_SDL_CreateRenderer(SDL_Window *window, int index, Uint32 flags) {
    if (take(fail_renderer)) {
        SDL_SetError("no renderers today");
        return nullptr;
    }
    return __real_SDL_CreateRenderer(window, index, flags);
}
SDL_Texture *__wrap_SDL_CreateTexture(SDL_Renderer *r, Uint32 format, int access, int w, int h) {
    if (take(fail_texture)) {
        SDL_SetError("no textures today");
        return nullptr;
    }
    return __real_SDL_CreateTexture(r, format, access, w, h);
}
void *__wrap_malloc(size_t size) {
    if (take(fail_malloc)) {
        // The malloc failure text that the pack test expects is the one for ENOMEM, so errno must
        // be set as the real malloc sets it.
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}
void *__wrap_realloc(void *p, size_t size) {
    // A failed realloc leaves the old block valid and unchanged, and so does this one: p is not
    // touched, and the caller still owns it.
    if (take(fail_realloc)) return nullptr;
    return __real_realloc(p, size);
}
}

TEST(Failures, StartUpStepsThatFailSayWhichAndEndWithStatusOne) {
    // The process id keeps test processes that run side by side from sharing one pack file.
    fs::path pack = fs::temp_directory_path() / ("zobrit-fail-" + std::to_string(getpid()) + ".res");
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.layers = {std::vector<uint8_t>(12, 0)};
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // pack is whole before the game opens it.
    std::ofstream(pack, std::ios::binary) << zip_archive({{"untitled.map", map_bytes(layout)}});
    struct {
        int *countdown;
        const char *message;
    } cases[] = {
        {&fail_window, "error: cannot create window: no windows today\n"},
        {&fail_renderer, "error: cannot create renderer: no renderers today\n"},
        {&fail_texture, "error: cannot create render target: no textures today\n"},
    };
    for (const auto &c : cases) {
        // Armed after the test's own set-up, so the program's call is the one that fails.
        run_result r = run_game({"zobrit", "--scale=1", pack.string()}, [&] { *c.countdown = 1; });
        // A run that ends before it reaches the armed call would leave its counter set, so all
        // three are cleared before the next case.
        fail_window = fail_renderer = fail_texture = 0;
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        // This holds for the later steps too: when the renderer or the render target fails, the
        // window that was already made must be gone and its pointer cleared.
        EXPECT_EQ(window, nullptr);
    }
    fs::remove(pack);
}

TEST(Failures, MapWhoseLayerTextureCannotBeMadeFailsCleanly) {
    headless_start();
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    // Twelve cells make a map of 4 by 3 tiles; at 8 pixels a tile that is the 32x24 in the
    // expected message.
    layout.layers = {std::vector<uint8_t>(12, 0), std::vector<uint8_t>(12, 0)};
    std::string data = map_bytes(layout);
    fail_texture = 4;  // the two atlases, the first layer, then the second layer
    testing::internal::CaptureStderr();
    EXPECT_EQ(tilemap_load(data.data(), data.size()), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    // A find result of 0 means that the output starts with this text; whatever follows it is left
    // open.
    EXPECT_EQ(err.find("error: cannot create layer texture (32x24 pixels): no textures today"), 0u) << err;
    fail_texture = 0;
}

TEST(Failures, TableThatCannotGrowKeepsItsEntries) {
    headless_start();
    // The names leave a gap: "c" falls between them in name order, so a push that shifted entries
    // before it had room for one more would show in the checks below.
    for (const char *name : {"b", "d"}) {
        uint32_t *w = static_cast<uint32_t *>(malloc(4));
        res_push_collision({w, 1}, strdup(name));
    }
    uint32_t *w = static_cast<uint32_t *>(malloc(4));
    // The blocks come from malloc, which has its own counter, so this hits the first realloc
    // inside the third push. The expected message shows that this push does try to grow the table.
    fail_realloc = 1;
    testing::internal::CaptureStderr();
    res_push_collision({w, 1}, strdup("c"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: out of memory\n");
    fail_realloc = 0;
    ASSERT_EQ(collisions.count, 2u);
    EXPECT_STREQ(collisions.entries[0].name, "b");
    EXPECT_STREQ(collisions.entries[1].name, "d");
    // Looking up a name that is not in the table gives a null data pointer, so the refused entry
    // left no trace.
    EXPECT_EQ(res_get_collision("c").data, nullptr);
}

TEST(Failures, PackLoadingThatRunsOutOfMemoryFailsThePack) {
    headless_start();
    std::string pack = zip_archive({{"a.map", "TMv1"}});
    struct {
        int countdown;  // which allocation fails
        const char *message;
    } cases[] = {
        {1, ""},                                     // the archive index: the caller's to say
        {2, "malloc: Cannot allocate memory\n"},     // the member's name
        {3, "malloc: Cannot allocate memory\n"},     // the member's bytes
    };
    for (const auto &c : cases) {
        // Empties the map table, so that a map stored earlier cannot answer the lookup of "a" at
        // the end of the case.
        res_free_map();
        testing::internal::CaptureStderr();
        // Armed right before the call and cleared right after it, so the count covers the
        // allocations of load_pack and not those of the checks. With 2, the index is made and the
        // name fails.
        fail_malloc = c.countdown;
        int result = load_pack(pack);
        fail_malloc = 0;
        EXPECT_EQ(result, 1) << c.countdown;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.countdown;
        EXPECT_EQ(res_get_map("a").data, nullptr) << c.countdown;
    }
    int error = 0;
    // The first case again, one level down: zip_index itself prints nothing and reports through
    // its null result and the error code, which zip_error turns into words.
    fail_malloc = 1;
    EXPECT_EQ(zip_index(pack.data(), pack.size(), &error), nullptr);
    fail_malloc = 0;
    EXPECT_EQ(error, 10);
    EXPECT_STREQ(zip_error(error), "out of memory");
}

TEST(Failures, FirstLevelWhoseEntitiesFailReleasesTheKindBlocksItMade) {
    map_spec layout;
    layout.tilesets = {{8, "t"}};
    layout.layers = {std::vector<uint8_t>(12, 0)};
    // Two groups that load come before the one that is refused, so there are finished entities to
    // release when the level fails.
    layout.entities = entity_group("walker", {{"x", "8"}}) + entity_group("flier", {{"path", "0,0 8,8"}}) +
                      entity_group("walker", {{"idle_time", "5"}});
    std::string path = temp_file("first.res", zip_archive({{"untitled.map", map_bytes(layout)}}));
    run_result r = run_game({"zobrit", "--scale=1", path});
    unlink(path.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "idle_time\n5\n");
    // The refused walker was given no x or y, and its place in the message reads (?, ?).
    EXPECT_EQ(r.err, "error: level untitled: walker at (?, ?): property \"idle_time\" is not known to walker\n"
                     "failed to load initial tilemap\n");
    // Slots 0 and 1 held the finished entities and slot 2 the refused one. A state of 0 marks a
    // free slot, and a null ext shows that its kind block is no longer referred to.
    for (unsigned i = 0; i < 3; i++) {
        EXPECT_EQ(next_entities.actors[i].state, 0u) << i;
        EXPECT_EQ(next_entities.actors[i].ext, nullptr) << i;
    }
}
