// SPDX-License-Identifier: Zlib
// The world's globals and passes, the frame loop and the start-up and
// shutdown sequences.
#include "main.h"

#include "display.h"
#include "hud.h"
#include "input.h"
#include "level.h"
#include "loader.h"
#include "options.h"
#include "pad.h"
#include "pause.h"
#include "platform.h"
#include "replay.h"
#include "sound.h"
#include "tilemap.h"
#include "timing.h"
#include "util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

SDL_Window *window;
SDL_Renderer *renderer;
SDL_Texture *framebuffer;
SDL_Texture *particle_tex;
tile_map *tilemap;
tile_map *next_tilemap;
world entities;
world next_entities;

uint32_t keybinds[6] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
                        SDL_SCANCODE_RIGHT, SDL_SCANCODE_A, SDL_SCANCODE_S};
uint32_t input_keyboard;
touch_table touch;
uint32_t input_held;
uint32_t input_pressed;
int game_state;
const char *game_next_level;
int fade_level;

constexpr int FADE_STEP = 15;

// ---------------------------------------------------------------- world

int entities_load(world *w, const char *data, size_t size, size_t offset) {
    return entities_load_why(w, data, size, offset, nullptr);
}

// The x and y properties of the entity group starting at `at`, as written
// ("?" where absent), to say where a failing entity stands.
static void group_position(const char *data, size_t size, size_t at, const char **x, const char **y) {
    *x = *y = "?";
    for (;;) {
        const char *key = data + at;
        const void *nul = memchr(key, '\0', size - at);
        if (!nul || !*key) return;
        at = size_t(static_cast<const char *>(nul) - data) + 1;
        const char *value = data + at;
        nul = memchr(value, '\0', size - at);
        if (!nul) return;
        at = size_t(static_cast<const char *>(nul) - data) + 1;
        if (strcmp(key, "x") == 0) *x = value;
        if (strcmp(key, "y") == 0) *y = value;
    }
}

int entities_load_why(world *w, const char *data, size_t size, size_t offset, why_buffer *why) {
    w->actor_count = w->warp_count = w->projectile_count = w->particle_count = 0;
    if (offset > size) return 1;
    size_t at = offset;
    // Reads the next NUL-terminated string; false when its NUL is missing.
    auto read = [&](const char **out) {
        const void *nul = memchr(data + at, '\0', size - at);
        if (!nul) return false;
        *out = data + at;
        at = size_t(static_cast<const char *>(nul) - data) + 1;
        return true;
    };
    bool warned_full = false;
    warn_limit unknown = {};
    while (at != size) {
        const char *kind;
        if (!read(&kind)) {
            util_why(why, "the entity section ends inside a kind name");
            return 1;
        }
        const size_t group = at;
        kind_ops ops = res_get_fun(kind);
        void *record = ops.new_ ? ops.new_(w) : nullptr;
        if (ops.new_ && !record && !warned_full) {
            fprintf(stderr, "warn: too many entities: %s and later ones of a full table are dropped\n",
                    util_printable(kind).text);
            warned_full = true;
        }
        if (!ops.new_ && util_warn_allowed(&unknown))
            fprintf(stderr, "warn: unknown entity %s\n", util_printable(kind).text);
        for (;;) {
            const char *key, *value;
            if (!read(&key)) {
                util_why(why, "the entity section ends inside the properties of %s", util_printable(kind).text);
                return 1;
            }
            if (!*key) break;
            if (!read(&value)) {
                util_why(why, "the entity section ends inside the value of %s's property \"%s\"",
                         util_printable(kind).text, util_printable(key).text);
                return 1;
            }
            int refused = record ? ops.property(record, key, value) : 0;
            if (refused) {
                printf("%s\n%s\n", util_printable(key).text, util_printable(value).text);
                if (why) {
                    const char *x, *y;
                    group_position(data, size, group, &x, &y);
                    const printable name = util_printable(kind), where_x = util_printable(x),
                                    where_y = util_printable(y), k = util_printable(key), v = util_printable(value);
                    if (refused == PROPERTY_BAD_VALUE)
                        util_why(why, "%s at (%s, %s): property \"%s\" cannot use the value \"%s\"", name.text,
                                 where_x.text, where_y.text, k.text, v.text);
                    else
                        util_why(why, "%s at (%s, %s): property \"%s\" is not known to %s", name.text, where_x.text,
                                 where_y.text, k.text, name.text);
                }
                return 1;
            }
        }
    }
    util_warn_end(&unknown, "unknown entity");
    return 0;
}

void entities_free(world *w) {
    uint32_t seen = 0;
    for (unsigned i = 0; i < MAX_ACTORS && seen < w->actor_count; i++) {
        entity *e = &w->actors[i];
        if (!e->state) continue;
        seen++;
        if (e->free) e->free(e);
    }
    w->actor_count = 0;
    w->warp_count = 0;
}

int game_update() {
    world &w = entities;
    if (w.player.update(&w.player)) return 1;

    // Every actor live when the pass begins is updated once, even when an
    // earlier one ends during its own update and lowers the count.
    uint32_t live = w.actor_count, seen = 0;
    for (unsigned i = 0; i < MAX_ACTORS && seen < live; i++) {
        entity *e = &w.actors[i];
        if (!e->state) continue;
        seen++;
        e->update(e);
    }

    for (uint32_t i = 0; i < w.warp_count; i++) w.warps[i].update(&w.warps[i]);

    uint32_t visited = 0;
    for (unsigned i = 0; i < MAX_PROJECTILES && visited < w.projectile_count; i++) {
        projectile *p = &w.projectiles[i];
        if (!p->active) continue;
        visited++;
        if (p->update(p)) {
            // The last record fills the hole and is next updated in the following tick.
            w.projectile_count--;
            if (i != w.projectile_count) *p = w.projectiles[w.projectile_count];
            else p->active = 0;
        }
    }

    for (uint32_t i = 0; i < w.particle_count; i++) {
        particle *p = &w.particles[i];
        int32_t old = p->life;
        p->life = old - 1;
        if (old != 0) {
            p->vx += p->ax;
            p->x += p->vx;
            p->vy += p->ay;
            p->y += p->vy;
            continue;
        }
        w.particle_count--;
        if (i != w.particle_count) *p = w.particles[w.particle_count];
    }
    return 0;
}

void game_render(SDL_Texture *target, int cam_x, int cam_y) {
    world &w = entities;
    SDL_SetRenderTarget(renderer, target);
    tilemap_background(tilemap, cam_x, cam_y, SCREEN_WIDTH, SCREEN_HEIGHT);
    w.player.draw(&w.player, cam_x, cam_y);
    uint32_t seen = 0;
    for (unsigned i = 0; i < MAX_ACTORS && seen < w.actor_count; i++) {
        entity *e = &w.actors[i];
        if (!e->state) continue;
        seen++;
        e->draw(e, cam_x, cam_y);
    }
    uint32_t drawn = 0;
    for (unsigned i = 0; i < MAX_PROJECTILES && drawn < w.projectile_count; i++) {
        projectile *p = &w.projectiles[i];
        if (!p->active) continue;
        drawn++;
        p->draw(p, cam_x, cam_y);
    }
    for (uint32_t i = 0; i < w.particle_count; i++) {
        const particle &p = w.particles[i];
        SDL_Rect dst = {p.x / 16 - cam_x, p.y / 16 - cam_y, p.src.w, p.src.h};
        if (particle_tex) SDL_RenderCopy(renderer, particle_tex, &p.src, &dst);
    }
    tilemap_foreground(tilemap, cam_x, cam_y, SCREEN_WIDTH, SCREEN_HEIGHT);
    hud_draw_health(w.player);
}

void game_render_flush(SDL_Texture *target) { display_present(target, -1); }

// ---------------------------------------------------------------- events

int events_poll() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (input_event(event)) {
        case INPUT_ACTION_QUIT: return 1;
        case INPUT_ACTION_PAUSE: pause_toggle(); break;
        case INPUT_ACTION_FOCUS_LOST: pause_set(true); break;
        case INPUT_ACTION_FULLSCREEN: display_toggle_fullscreen(); break;
        case INPUT_ACTION_NONE: break;
        }
        input_latch();
    }
    return 0;
}

// ---------------------------------------------------------------- frame loop

void camera_position(int *cam_x, int *cam_y) {
    int px = entities.player.x / 16, py = entities.player.y / 16;
    int map_w = int(tilemap->width * 8), map_h = int(tilemap->height * 8);
    int x = px - SCREEN_WIDTH / 2, y = py - SCREEN_HEIGHT / 2;
    if (x < 0) x = 0;
    else if (map_w < px + SCREEN_WIDTH / 2) x = map_w - SCREEN_WIDTH;
    if (y < 0) y = 0;
    else if (map_h < py + SCREEN_HEIGHT / 2) y = map_h - SCREEN_HEIGHT;
    *cam_x = x;
    *cam_y = y;
}

// The volume to open sound at once the first picture is shown; -1 when
// there is nothing to start. Opening the device and decoding the effects
// then does not delay the first picture.
static int sound_pending_volume = -1;

static void start_sound() {
    if (sound_pending_volume < 0) return;
    sound_init(sound_pending_volume);
    sound_pending_volume = -1;
    sound_music_start(level_current());
}

// At black: the requested level (or, when it cannot be loaded, the current
// one again) and its first picture for the fade in.
static void switch_level() {
    char from[256];
    snprintf(from, sizeof from, "%s", level_current());
    if (level_switch() == 0) replay_level_changed(from, level_current());
    game_state = GAME_FADING_IN;
    sound_music_start(level_current());  // the new level's, or the old one's again
    int cam_x, cam_y;
    camera_position(&cam_x, &cam_y);
    game_render(framebuffer, cam_x, cam_y);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
}

int world_tick() {
    input_tick();
    if (replay_tick(&input_held, &input_pressed)) return 1;
    sound_tick();

    switch (game_state) {
    case GAME_PLAYING: {
        if (game_update()) return 1;
        if (game_state == GAME_FADING_OUT) replay_warp_fired();
        int cam_x, cam_y;
        camera_position(&cam_x, &cam_y);
        game_render(framebuffer, cam_x, cam_y);
        break;
    }
    case GAME_FADING_OUT:
        fade_level += FADE_STEP;
        if (fade_level == 255) switch_level();
        break;
    case GAME_FADING_IN:
        fade_level -= FADE_STEP;
        if (fade_level == 0) game_state = GAME_PLAYING;
        break;
    default:
        break;
    }
    return 0;
}

void picture_show() {
    if (game_paused) {
        const bool fading = game_state == GAME_FADING_OUT || game_state == GAME_FADING_IN;
        display_present(framebuffer, pause_veil(fading, fade_level), hud_pause_sign());
        return;
    }
    switch (game_state) {
    case GAME_PLAYING: game_render_flush(framebuffer); break;
    case GAME_FADING_OUT:
    case GAME_FADING_IN: display_present(framebuffer, fade_level); break;
    default: break;
    }
}

// The ticks of one pass, then its picture; 1 when the program must shut
// down. While paused no tick runs, and the held bits still follow the
// sources, so that a key that goes down during the pause and stays down is
// no press when play resumes.
static int ticks_and_picture(unsigned ticks) {
    if (game_paused) {
        input_paused();
        ticks = 0;
    }
    for (unsigned i = 0; i < ticks; i++)
        if (world_tick()) return 1;
    picture_show();
    return 0;
}

int frame_pass() { return events_poll() || ticks_and_picture(1); }

int game_loop_pass(timing_clock *clock, uint64_t pass) {
    // The clock is asked even while paused, so no debt piles up.
    if (events_poll() || ticks_and_picture(timing_due(clock) * replay_speed)) return 1;
    // Sound opens once the first picture is out: in a browser the page
    // paints only after the pass that drew it has returned.
    if (pass == 1) start_sound();
    return 0;
}

void game_loop(timing_clock *clock) {
    for (uint64_t pass = 0;; pass++) {
        if (game_loop_pass(clock, pass)) return;
        timing_wait(clock);
    }
}

// ---------------------------------------------------------------- start-up

void game_shutdown() {
    if (tilemap) tilemap_free(tilemap);
    tilemap = nullptr;
    res_free_texture();  // with what each keeps, while the renderer they belong to is there
    display_close();
    pad_shutdown();
    sound_shutdown();
    sound_pending_volume = -1;
    replay_close();
    hud_enabled = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// The packs to load: those of the command line in order, or the default
// pack beside the program when there are none. 0 ok; 1 with the message
// printed.
int pack_paths(const char *argv0, int first, int argc, char **argv, std::vector<std::string> *out) {
    if (first < argc) {
        out->assign(argv + first, argv + argc);
        return 0;
    }
    char *path = platform_default_pack_path(argv0);
    if (!path) {
        perror("malloc");
        return 1;
    }
    out->assign(1, path);
    free(path);
    return 0;
}

int load_packs(const std::vector<std::string> &paths, bool given) {
    if (!given) {
        printf("%s\n", paths[0].c_str());
        fflush(stdout);
        const int failed = loadResources(paths[0].c_str());
        if (failed) fprintf(stderr, "loading resources failed\n");
        return failed;
    }
    for (const std::string &path : paths) {
        if (loadResources(path.c_str())) {
            res_warn_end();
            fprintf(stderr, "loading %s failed\n", util_escaped(path).c_str());
            return 1;
        }
    }
    res_warn_end();
    return 0;
}

// The first level with the player at its start. Says why when it cannot:
// the map loader's own short line where it has one, else the cause.
int enter_first_level(const char *level, int x, int y) {
    why_buffer why = {};
    if (level_enter(level, x, y, &why) == 0) return 0;
    if (!util_why_print_loud(why)) fprintf(stderr, "error: level %s: %s\n", util_printable(level).text, why.text);
    fprintf(stderr, "failed to load initial tilemap\n");
    return 1;
}

// Where a replay starts: the level and pixel it was recorded from.
std::string replay_level;

}  // namespace

int game_start(int argc, char **argv) {
    game_options o;
    if (options_parse(&o, argc, argv)) {
        printf("usage:\n\t%s\n\t%s [mod.zip]\n", argv[0], argv[0]);
        return 0;
    }
    if (o.error) return 1;
    if (o.version) {
        printf("zobrit %s\n", ZOBRIT_VERSION);
        return 0;
    }

    std::vector<std::string> packs;
    if (pack_paths(argv[0], o.first_pack, argc, argv, &packs)) return 1;
    if (o.replay) {
        if (replay_play_open(o.replay, packs, o.replay_anyway, &replay_level, &o.at_x, &o.at_y)) return 1;
        if (o.start_given) fprintf(stderr, "warn: --level and --at: a replay starts where it was recorded\n");
        o.level = replay_level.c_str();
        replay_speed = o.replay_speed;
    }
    hud_enabled = o.hud;

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "failed to initialize SDL2: %s\n", SDL_GetError());
        replay_close();
        return 1;
    }
    SDL_StopTextInput();
    if (display_open(o.scale, o.window_flags)) {
        game_shutdown();
        return 1;
    }
    funs_init();
    if (load_packs(packs, o.first_pack < argc)) {
        game_shutdown();
        return 1;
    }
    particle_tex = static_cast<SDL_Texture *>(res_get_texture("particles").data);
    pad_init();
    sound_pending_volume = o.volume;  // started once the first picture is up
    next_entities = {};
    if (enter_first_level(o.level, o.at_x, o.at_y)) {
        game_shutdown();
        return 1;
    }
    // The file is made only once the game can start, so a failed start
    // leaves an earlier recording of that name as it was.
    if (o.record && (replay_record_open(o.record) || replay_record_begin(o.level, o.at_x, o.at_y, packs))) {
        game_shutdown();
        return 1;
    }
    display_set_icon();
    SDL_ShowWindow(window);
    game_state = GAME_PLAYING;
    fade_level = 0;
    game_paused = false;
    return -1;
}

void game_end() {
    replay_finish(entities);
    sound_fade_to_silence();
    game_shutdown();
}

int game_main(int argc, char **argv) {
    platform_console_open();
    const int status = game_start(argc, argv);
    if (status > 0) platform_start_failed();
    if (status >= 0) return status;
    static timing_clock clock;
    clock = timing_start(display_presents_wait(), SDL_GetPerformanceFrequency(), SDL_GetPerformanceCounter,
                         SDL_Delay);
    if (platform_run_loop(&clock)) return 0;  // the system drives the passes and ends the game
    game_loop(&clock);
    game_end();
    return 0;
}
