// Start-up, the frame loop with input and level changes, and the world passes.
#include "main.h"

#include "enemy.h"
#include "image.h"
#include "incbin.h"
#include "loader.h"
#include "pad.h"
#include "player.h"
#include "sound.h"
#include "tilemap.h"
#include "timing.h"
#include "util.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

INCBIN(_game_icon, ZOBRIT_ICON_PATH);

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
uint32_t input_seen;
uint32_t input_latched;
bool game_paused;
int game_state;
const char *game_next_level;
int fade_level;

constexpr int FADE_STEP = 15;
// The veil over the frozen picture while the game is paused: half brightness.
constexpr int PAUSE_VEIL = 128;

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
}

// Puts the picture on the window, under a black veil of the given alpha.
static void present_picture(SDL_Texture *target, int veil) {
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    SDL_Rect all = {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    SDL_RenderCopy(renderer, target, &all, &all);
    if (veil >= 0) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, Uint8(veil));
        SDL_RenderFillRect(renderer, &all);
    }
    SDL_RenderPresent(renderer);
}

void game_render_flush(SDL_Texture *target) { present_picture(target, -1); }

// ---------------------------------------------------------------- input

static void touch_recompute() {
    touch.bits = 0;
    for (uint64_t i = 0; i < touch.count; i++) {
        const finger &f = touch.fingers[i];
        if (!f.down) continue;
        float product = f.x * 5.0f;
        int column = int(product);
        switch (column) {
        case 0: touch.bits |= INPUT_LEFT; break;
        case 1: touch.bits |= INPUT_RIGHT; break;
        case 3: touch.bits |= INPUT_ATTACK; break;
        case 4: touch.bits |= INPUT_JUMP; break;
        default: break;
        }
    }
}

// The slot of a held finger, or null when that finger is not down.
static finger *touch_held(SDL_FingerID id) {
    for (uint64_t i = 0; i < touch.count; i++)
        if (touch.fingers[i].down && touch.fingers[i].id == id) return &touch.fingers[i];
    return nullptr;
}

// The slot for a finger going down: its own when it is already held, else a
// free one; null when every slot is held (the finger is ignored).
static finger *touch_claim(SDL_FingerID id) {
    if (finger *held = touch_held(id)) return held;
    for (unsigned i = 0; i < MAX_FINGERS; i++) {
        finger *f = &touch.fingers[i];
        if (f->down) continue;
        if (i >= touch.count) touch.count = i + 1;
        f->id = id;
        return f;
    }
    return nullptr;
}

static void touch_motion(finger *f, const SDL_TouchFingerEvent &event) {
    f->x = event.x;
    f->y = event.y;
    printf("%llu %llu %f %f\n", (unsigned long long)event.touchId, (unsigned long long)event.fingerId,
           double(event.x), double(event.y));
    touch_recompute();
}

void game_set_paused(bool paused) {
    if (paused != game_paused) input_latched = 0;  // a press made while paused does not reach the world
    game_paused = paused;
}

// Keys of the game itself rather than of the world: pause and fullscreen.
// A key bound to an input bit keeps that meaning.
static void game_key(const SDL_Keysym &key) {
    for (uint32_t bind : keybinds)
        if (uint32_t(key.scancode) == bind) return;
    if (key.scancode == SDL_SCANCODE_P || key.scancode == SDL_SCANCODE_PAUSE) {
        game_set_paused(!game_paused);
    } else if (key.scancode == SDL_SCANCODE_F11 ||
               ((key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
                (key.mod & KMOD_ALT))) {
        const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
        if (SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
            fprintf(stderr, "warn: cannot toggle fullscreen: %s\n", SDL_GetError());
    }
}

int input_event(const SDL_Event &event) {
    switch (event.type) {
    case SDL_QUIT:
        fprintf(stderr, "quitting...\n");
        return 1;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) game_set_paused(true);
        if (event.window.event < SDL_WINDOWEVENT_SHOWN || event.window.event > SDL_WINDOWEVENT_HIT_TEST)
            fprintf(stderr, "window %u event %i\n", event.window.windowID, int(event.window.event));
        return 0;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (event.key.repeat) return 0;
        bool down = event.type == SDL_KEYDOWN;
        if (down && event.key.keysym.sym == SDLK_q && (event.key.keysym.mod & (KMOD_LCTRL | KMOD_RCTRL))) return 1;
        if (down) game_key(event.key.keysym);
        for (unsigned i = 0; i < 6; i++) {
            if (uint32_t(event.key.keysym.scancode) != keybinds[i]) continue;
            if (down) input_keyboard |= 1u << i;
            else input_keyboard &= ~(1u << i);
        }
        return 0;
    }
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_MULTIGESTURE:
    case SDL_CLIPBOARDUPDATE:
    case SDL_AUDIODEVICEADDED:  // the sound module opens its device once, at start
    case SDL_AUDIODEVICEREMOVED:
        return 0;
    case SDL_FINGERDOWN: {
        finger *f = touch_claim(event.tfinger.fingerId);
        if (!f) return 0;
        f->down = 1;
        touch_motion(f, event.tfinger);
        return 0;
    }
    case SDL_FINGERMOTION: {
        finger *f = touch_held(event.tfinger.fingerId);
        if (f) touch_motion(f, event.tfinger);
        return 0;
    }
    case SDL_FINGERUP: {
        finger *f = touch_held(event.tfinger.fingerId);
        if (!f) return 0;
        f->down = 0;
        touch_recompute();
        return 0;
    }
    default:
        if (pad_is_event(event)) {
            switch (pad_event(event)) {
            case PAD_QUIT: return 1;
            case PAD_PAUSE: game_set_paused(!game_paused); return 0;
            case PAD_NONE: return 0;
            }
        }
        fprintf(stderr, "unknown event type %i\n", int(event.type));
        return 0;
    }
}

uint32_t input_sources() { return touch.bits | input_keyboard | pad_bits(); }

int input_poll() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (input_event(event)) return 1;
        // Every bit that goes down counts as a press at the next tick, even
        // when it is up again before that tick runs.
        const uint32_t now = input_sources();
        input_latched |= now & ~input_seen;
        input_seen = now;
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

// The live level's name, for its music.
static char level_name[256];

static void level_name_set(const char *name) { snprintf(level_name, sizeof level_name, "%s", name); }

// The volume to open sound at once the first picture is shown; -1 when
// there is nothing to start. Opening the device and decoding the effects
// then does not delay the first picture.
static int sound_pending_volume = -1;

static void start_sound() {
    if (sound_pending_volume < 0) return;
    sound_init(sound_pending_volume);
    sound_pending_volume = -1;
    sound_music_start(level_name);
}

// Loads the map named by the warp into the staging values and, on success,
// makes it the live level. The current level stays when it fails.
static void switch_level() {
    blob map = game_next_level ? res_get_map(game_next_level) : blob{nullptr, 0};
    next_tilemap = tilemap_load(map.data, size_t(map.size));
    if (next_tilemap) {
        if (entities_load(&next_entities, static_cast<const char *>(map.data), size_t(map.size),
                          size_t(next_tilemap->entities_offset)) == 0) {
            tilemap_free(tilemap);
            tilemap = next_tilemap;
            entities_free(&entities);
            entities = next_entities;
            level_name_set(game_next_level);
        } else {
            entities_free(&next_entities);  // the kind blocks of a failed load
            tilemap_free(next_tilemap);
        }
        next_tilemap = nullptr;
    }
    game_state = GAME_FADING_IN;
    sound_music_start(level_name);  // the new level's, or the old one's again
    int cam_x, cam_y;
    camera_position(&cam_x, &cam_y);
    game_render(framebuffer, cam_x, cam_y);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
}

int world_tick() {
    const uint32_t previous = input_held;
    input_held = input_sources();
    input_pressed = (input_held & ~previous) | input_latched;
    input_latched = 0;
    sound_tick();

    switch (game_state) {
    case GAME_PLAYING: {
        if (game_update()) return 1;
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
        present_picture(framebuffer, fading && fade_level > PAUSE_VEIL ? fade_level : PAUSE_VEIL);
        return;
    }
    switch (game_state) {
    case GAME_PLAYING: game_render_flush(framebuffer); break;
    case GAME_FADING_OUT:
    case GAME_FADING_IN: present_picture(framebuffer, fade_level); break;
    default: break;
    }
}

// While paused the held bits still follow the sources, so that a key that
// goes down during the pause and stays down is no press when play resumes.
// The ticks of one pass, then its picture; 1 when the program must shut
// down. While paused no tick runs, and the held bits still follow the
// sources, so that a key that goes down during the pause and stays down is
// no press when play resumes.
static int ticks_and_picture(unsigned ticks) {
    if (game_paused) {
        input_held = input_sources();
        input_pressed = input_latched = 0;
        ticks = 0;
    }
    for (unsigned i = 0; i < ticks; i++)
        if (world_tick()) return 1;
    picture_show();
    return 0;
}

int frame_pass() { return input_poll() || ticks_and_picture(1); }

void game_loop(timing_clock *clock) {
    for (bool first = true;; first = false) {
        // The clock is asked even while paused, so no debt piles up.
        if (input_poll() || ticks_and_picture(timing_due(clock))) return;
        if (first) start_sound();
        timing_wait(clock);
    }
}

// ---------------------------------------------------------------- start-up

void game_shutdown() {
    if (tilemap) tilemap_free(tilemap);
    tilemap = nullptr;
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    renderer = nullptr;
    framebuffer = nullptr;
    window = nullptr;
    pad_shutdown();
    sound_shutdown();
    sound_pending_volume = -1;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

struct options {
    int scale = 0;
    int volume = DEFAULT_VOLUME;
    const char *level = "untitled";
    int at_x = 40, at_y = 64;  // pixels
    Uint32 window_flags = 0;
    bool help = false;
    bool version = false;
    bool error = false;
};

enum option_id {
    OPT_SCALE = 256, OPT_RESIZABLE, OPT_FULLSCREEN, OPT_MAXIMIZE, OPT_BORDER, OPT_VOLUME, OPT_MUTE, OPT_LEVEL, OPT_AT,
    OPT_VERSION
};

// The window options come first: a prefix that names one of them keeps
// naming it whatever options are added after them.
constexpr int WINDOW_OPTIONS = 6;

const struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"scale", required_argument, nullptr, OPT_SCALE},
    {"resizable", optional_argument, nullptr, OPT_RESIZABLE},
    {"fullscreen", optional_argument, nullptr, OPT_FULLSCREEN},
    {"maximize", optional_argument, nullptr, OPT_MAXIMIZE},
    {"border", optional_argument, nullptr, OPT_BORDER},
    {"volume", required_argument, nullptr, OPT_VOLUME},
    {"mute", no_argument, nullptr, OPT_MUTE},
    {"level", required_argument, nullptr, OPT_LEVEL},
    {"at", required_argument, nullptr, OPT_AT},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// Applies one on/off option: no value or "true" sets the flag (clears it
// when inverted), "false" does the opposite.
void switch_flag(options &o, const char *name, Uint32 flag, bool inverted) {
    bool on;
    if (!optarg || strcmp(optarg, "true") == 0) on = true;
    else if (strcmp(optarg, "false") == 0) on = false;
    else {
        fprintf(stderr, "%s=%s -- expected 'true' or 'false'\n", name, optarg);
        o.error = true;
        return;
    }
    if (on != inverted) o.window_flags |= flag;
    else o.window_flags &= ~flag;
}

// The widest window a scale may ask for; checked before 160 * scale is
// computed, so no scale can overflow it.
constexpr long MAX_WINDOW_WIDTH = 16384;

// Reads --scale like atoi (leading digits, 0 when none), refusing a scale
// whose window would be wider than MAX_WINDOW_WIDTH.
void parse_scale(options &o, const char *text) {
    errno = 0;
    long scale = strtol(text, nullptr, 10);
    if ((errno == ERANGE && scale > 0) || scale > MAX_WINDOW_WIDTH / SCREEN_WIDTH) {
        fprintf(stderr, "error: --scale=%s: the window would be wider than %ld pixels\n", util_printable(text).text,
                MAX_WINDOW_WIDTH);
        o.error = true;
        return;
    }
    o.scale = scale < 0 ? 0 : int(scale);
}

// Reads --volume: 0 to 100.
void parse_volume(options &o, const char *text) {
    char *end = nullptr;
    errno = 0;
    long volume = strtol(text, &end, 10);
    if (end == text || *end || errno || volume < 0 || volume > 100) {
        fprintf(stderr, "error: --volume=%s: expected a number from 0 to 100\n", util_printable(text).text);
        o.error = true;
        return;
    }
    o.volume = int(volume);
}

// Reads --at: the player's first position as X,Y in pixels.
void parse_at(options &o, const char *text) {
    char *end = nullptr;
    errno = 0;
    const long x = strtol(text, &end, 10);
    const bool x_ok = end != text && *end == ',' && !errno && x >= -MAX_MAP_PIXELS && x <= MAX_MAP_PIXELS;
    const char *rest = x_ok ? end + 1 : text;
    const long y = strtol(rest, &end, 10);
    if (!x_ok || end == rest || *end || errno || y < -MAX_MAP_PIXELS || y > MAX_MAP_PIXELS) {
        fprintf(stderr, "error: --at=%s: expected X,Y in pixels\n", util_printable(text).text);
        o.error = true;
        return;
    }
    o.at_x = int(x);
    o.at_y = int(y);
}

// Spells out a shortened option that names exactly one window option, so
// that a later option sharing its prefix ("--m" for --maximize beside
// --mute) leaves it as it was. The full text lives for the whole run.
void expand_window_option(char **arg) {
    const char *text = *arg;
    if (strncmp(text, "--", 2) != 0 || !text[2]) return;
    const char *name = text + 2;
    const size_t length = strcspn(name, "=");
    const option *found = nullptr;
    for (int i = 0; i < WINDOW_OPTIONS; i++) {
        if (strncmp(long_options[i].name, name, length) != 0) continue;
        if (strlen(long_options[i].name) == length) return;  // already whole
        if (found) return;                                    // ambiguous among them: getopt says so
        found = &long_options[i];
    }
    if (!found) return;
    static std::deque<std::string> spelled;  // a deque never moves what it holds
    spelled.push_back(std::string("--") + found->name + (name + length));
    *arg = spelled.back().data();
}

// Parses the options; returns 1 when --help was reached.
int parse_options(options &o, int argc, char **argv) {
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) expand_window_option(&argv[i]);
    optind = 0;  // start afresh, so the parser can run more than once in a process
    int c;
    while ((c = getopt_long(argc, argv, "h", long_options, nullptr)) != -1) {
        switch (c) {
        case 'h': return 1;
        case OPT_SCALE: parse_scale(o, optarg); break;
        case OPT_RESIZABLE: switch_flag(o, "resizable", SDL_WINDOW_RESIZABLE, false); break;
        case OPT_FULLSCREEN: switch_flag(o, "fullscreen", SDL_WINDOW_FULLSCREEN_DESKTOP, false); break;
        case OPT_MAXIMIZE: switch_flag(o, "maximize", SDL_WINDOW_MAXIMIZED, false); break;
        case OPT_BORDER: switch_flag(o, "border", SDL_WINDOW_BORDERLESS, true); break;
        case OPT_VOLUME: parse_volume(o, optarg); break;
        case OPT_MUTE: o.volume = 0; break;
        case OPT_LEVEL: o.level = optarg; break;
        case OPT_AT: parse_at(o, optarg); break;
        case OPT_VERSION: o.version = true; break;
        default: o.error = true; break;
        }
    }
    return 0;
}

void set_window_icon() {
    unsigned error = 0;
    plum_image *image = plum_load_image(_game_icon, size_t(_game_icon_end - _game_icon),
                                        PLUM_COLOR_32 | PLUM_ALPHA_INVERT, &error);
    if (!image) {
        fprintf(stderr, "error: libplum: %s\n", plum_get_error_text(error));
        return;
    }
    SDL_Surface *surface = SDL_CreateRGBSurfaceFrom(image->data, int(image->width), int(image->height), 32,
                                                    int(image->width * 4), 0x000000FF, 0x0000FF00, 0x00FF0000,
                                                    0xFF000000);
    if (!surface) {
        plum_destroy_image(image);
        fprintf(stderr, "error: SDL2: %s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
    plum_destroy_image(image);
}

// The default pack beside the program: beside argv[0] where that names the
// program's own file; started by name through PATH, or through a link, the
// folder of the program's real file.
char *default_pack_path(const char *argv0) {
    struct stat file;
    if (strchr(argv0, '/') && lstat(argv0, &file) == 0 && S_ISREG(file.st_mode))
        return util_executableRelativePath("assets.res", argv0);
    char *folder = SDL_GetBasePath();  // ends with a '/'
    if (!folder) return util_executableRelativePath("assets.res", argv0);
    const size_t length = strlen(folder) + sizeof "assets.res";
    char *path = static_cast<char *>(malloc(length));
    if (path) snprintf(path, length, "%sassets.res", folder);
    SDL_free(folder);
    return path;
}

int load_packs(int argc, char **argv) {
    if (optind >= argc) {
        char *path = default_pack_path(argv[0]);
        if (!path) {
            perror("malloc");
            return 1;
        }
        printf("%s\n", path);
        fflush(stdout);
        int failed = loadResources(path);
        free(path);
        if (failed) fprintf(stderr, "loading resources failed\n");
        return failed;
    }
    for (int i = optind; i < argc; i++) {
        if (loadResources(argv[i])) {
            fprintf(stderr, "loading %s failed\n", argv[i]);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int game_main(int argc, char **argv) {
    options o;
    if (parse_options(o, argc, argv)) {
        printf("usage:\n\t%s\n\t%s [mod.zip]\n", argv[0], argv[0]);
        return 0;
    }
    if (o.error) return 1;
    if (o.version) {
        printf("zobrit %s\n", ZOBRIT_VERSION);
        return 0;
    }

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "failed to initialize SDL2: %s\n", SDL_GetError());
        return 1;
    }
    SDL_StopTextInput();

    int scale = o.scale;
    if (scale <= 0) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            scale = mode.w / 320 < mode.h / 180 ? mode.w / 320 : mode.h / 180;
            if (scale == 0) scale = 1;
#ifndef __EMSCRIPTEN__  // a browser has no display mode to ask
            if (timing_rate_too_slow(mode.refresh_rate))
                SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "refresh rate",
                                         "this game currently only runs well on 60Hz displays", nullptr);
#endif
        } else {
            o.window_flags |= SDL_WINDOW_RESIZABLE;
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "couldnt get desktop size", SDL_GetError(), nullptr);
            fprintf(stderr, "info: couldnt get desktop size %s\n", SDL_GetError());
        }
    }

    window = SDL_CreateWindow(":3", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, SCREEN_WIDTH * scale,
                              SCREEN_HEIGHT * scale, o.window_flags | SDL_WINDOW_HIDDEN);
    if (!window) {
        fprintf(stderr, "error: cannot create window: %s\n", SDL_GetError());
        game_shutdown();
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) {
        fprintf(stderr, "error: cannot create renderer: %s\n", SDL_GetError());
        game_shutdown();
        return 1;
    }
    SDL_RenderSetLogicalSize(renderer, SCREEN_WIDTH, SCREEN_HEIGHT);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    framebuffer = SDL_CreateTexture(renderer, 0, SDL_TEXTUREACCESS_TARGET, SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!framebuffer) {
        fprintf(stderr, "error: cannot create render target: %s\n", SDL_GetError());
        game_shutdown();
        return 1;
    }

    funs_init();
    if (load_packs(argc, argv)) {
        game_shutdown();
        return 1;
    }
    particle_tex = static_cast<SDL_Texture *>(res_get_texture("particles").data);
    pad_init();
    sound_pending_volume = o.volume;  // started once the first picture is up

    blob first = res_get_map(o.level);
    next_tilemap = tilemap_load(first.data, size_t(first.size));
    if (next_tilemap && entities_load(&next_entities, static_cast<const char *>(first.data), size_t(first.size),
                                      size_t(next_tilemap->entities_offset)) != 0) {
        entities_free(&next_entities);
        tilemap_free(next_tilemap);
        next_tilemap = nullptr;
    }
    if (!next_tilemap) {
        fprintf(stderr, "failed to load initial tilemap\n");
        game_shutdown();
        return 1;
    }
    tilemap = next_tilemap;
    next_tilemap = nullptr;

    set_window_icon();
    SDL_ShowWindow(window);

    player_new(&next_entities.player);
    char at[16];
    snprintf(at, sizeof at, "%d", o.at_x);
    player_property(&next_entities.player, "x", at);
    snprintf(at, sizeof at, "%d", o.at_y);
    player_property(&next_entities.player, "y", at);
    entities = next_entities;
    game_state = GAME_PLAYING;
    fade_level = 0;
    game_paused = false;
    level_name_set(o.level);

    SDL_RendererInfo info;
    bool vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
#ifdef __EMSCRIPTEN__
    vsync = false;  // a present returns at once; the clock's waits hand the browser its turn
#endif
    timing_clock clock = timing_start(vsync, SDL_GetPerformanceFrequency(), SDL_GetPerformanceCounter, SDL_Delay);
    game_loop(&clock);

    game_shutdown();
    return 0;
}
