// SPDX-License-Identifier: Zlib
// The program: the frame loop and the start-up and shutdown sequences.
#include "main.h"

#include "controls.h"
#include "display.h"
#include "hud.h"
#include "input.h"
#include "kinds.h"
#include "level.h"
#include "loader.h"
#include "options.h"
#include "pad.h"
#include "pause.h"
#include "platform.h"
#include "replay.h"
#include "shot.h"
#include "sound.h"
#include "tilemap.h"
#include "timing.h"
#include "util.h"
#include "watch.h"
#include "world.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

constexpr int FADE_STEP = 15;

// ---------------------------------------------------------------- events

// Where the run began, for a runner's restart: its level, the place the
// player stood, the packs, and the replay being recorded (null for none).
struct run_start {
    std::string level;
    int x, y;
    std::vector<std::string> packs;
    const char *record;
    std::string program;  // as started (argv[0])
    bool packs_given;     // false: the default pack, which the program finds by itself
};
static run_start first_start;

// The run starts again where it began, with a new player and the time at
// nothing; a recording ends and a new one begins in its file. Only for a
// runner (--timer), never while a replay plays.
static void restart_run() {
    if (!hud_timer_enabled || replay_state == REPLAY_PLAYING || first_start.level.empty()) return;
    if (first_start.record) {
        replay_finish(entities);
        if (replay_record_open(first_start.record) ||
            replay_record_begin(first_start.level.c_str(), first_start.x, first_start.y, first_start.packs))
            replay_close();  // said why: the run goes on unrecorded
    }
    next_entities = {};
    int x = first_start.x, y = first_start.y;
    why_buffer why = {};
    if (level_enter_first(first_start.level.c_str(), &x, &y, true, &why)) {
        util_say("error: level %s: %s\n", util_printable(first_start.level.c_str()).text, why.text);
        return;
    }
    timing_run_ticks = timing_run_began = 0;
    game_state = GAME_PLAYING;
    fade_level = 0;
    pause_set(false);
    sound_music_start(level_current());
    util_say("info: the run starts again at %s (%d, %d)\n", util_printable(first_start.level.c_str()).text, x, y);
}

int events_poll() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (input_event(event)) {
        case INPUT_ACTION_QUIT: return 1;
        case INPUT_ACTION_RESTART: restart_run(); break;
        case INPUT_ACTION_SCREENSHOT: shot_take(); break;
        case INPUT_ACTION_PAUSE: pause_toggle(); break;
        case INPUT_ACTION_FOCUS_LOST: pause_set(true); break;
        case INPUT_ACTION_FULLSCREEN: display_toggle_fullscreen(); break;
        case INPUT_ACTION_TAP:
            // Touch has no pause key: a tap plays on, and the finger that
            // made it counts as already down, so it acts only when pressed again.
            if (game_paused) {
                pause_set(false);
                input_paused();
                input_seen = input_sources();
            }
            break;
        case INPUT_ACTION_NONE: break;
        }
        input_latch();
    }
    return 0;
}

// ---------------------------------------------------------------- frame loop

// The volumes to open sound at once the first picture is shown; -1 when
// there is nothing to start. Opening the device and decoding the effects
// then does not delay the first picture, nor does looking for gamepads (a
// scan of the system's devices): pads found then announce themselves as
// events on the next pass.
static int sound_pending_volume = -1;
static int sound_pending_music_volume = -1;
static bool pads_pending;

static void start_after_first_picture() {
    if (pads_pending) {
        pads_pending = false;
        pad_init();
    }
    if (sound_pending_volume < 0) return;
    sound_init(sound_pending_volume, sound_pending_music_volume);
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

// A path as a shell and cmd take it: in quotes when it holds a space.
static std::string quoted_path(const std::string &path) {
    if (path.find(' ') == std::string::npos) return path;
    std::string quoted = "\"";
    quoted += path;
    quoted += '"';
    return quoted;
}

// At the player's death: the command that plays the level again from where
// it was entered, for a player who would go on rather than start over.
static void say_how_to_go_on() {
    if (replay_state == REPLAY_PLAYING || first_start.program.empty()) return;
    int x, y;
    level_arrival(&x, &y);
    std::string command = quoted_path(first_start.program);
    if (first_start.packs_given)
        for (const std::string &pack : first_start.packs) {
            command += ' ';
            command += quoted_path(pack);
        }
    // Appended piece by piece: GCC 12 misreads a chain of + here (-Wrestrict).
    command += " --level=";
    command += quoted_path(level_current());
    command += " --at=";
    command += std::to_string(x);
    command += ',';
    command += std::to_string(y);
    util_say("info: %s is lost: to play it again from where it was entered: %s\n", util_printable(level_current()).text,
             command.c_str());
}

int world_tick() {
    input_tick();
    if (replay_tick(&input_now)) return 1;
    sound_tick();

    switch (game_state) {
    case GAME_PLAYING: {
        if (game_update()) {
            if (entities.player.health <= 0) say_how_to_go_on();
            return 1;
        }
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
        SDL_Texture *sign = hud_pause_sign();
        int cam_x, cam_y, sign_h = 0;
        camera_position(&cam_x, &cam_y);
        if (sign) SDL_QueryTexture(sign, nullptr, nullptr, nullptr, &sign_h);
        display_present(framebuffer, pause_veil(fading, fade_level), sign,
                        hud_pause_sign_top(entities.player.y / 16 - cam_y, sign_h));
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
    if (watch_look(SDL_GetTicks64())) return 1;
    // The clock is asked even while paused, so no debt piles up.
    if (events_poll() || ticks_and_picture(timing_due(clock) * replay_speed)) return 1;
    // Sound and pads start once the first picture is out: in a browser the
    // page paints only after the pass that drew it has returned.
    if (pass == 1) start_after_first_picture();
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
    sound_pending_volume = sound_pending_music_volume = -1;
    replay_close();
    watch_end();
    controls_reset();
    timing_game_speed = 100;
    hud_enabled = hud_timer_enabled = false;
    first_start = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// What a player can do about a start that failed, for the platforms that
// show it beside the game's lines (a message box, the page); null when
// there is nothing to add.
const char *start_advice;
constexpr char ADVICE_GAME_PACK[] =
    "The game's own pack is missing or damaged: download the game again and unzip the whole folder.";
constexpr char ADVICE_MOD[] =
    "The mod cannot be used: ask its maker for a new copy, or check it with zobrit-pack --check.";
constexpr char ADVICE_ADD_ON[] =
    "This mod needs the game's pack under it: give the game's pack first, then the mod, or ask its maker for a "
    "whole-game build (zobrit-pack --base).";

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
    }
    for (const std::string &path : paths) {
        why_buffer why = {};
        if (loadResourcesFileWhy(path.c_str(), &why)) {
            res_warn_end();
            const printable shown = util_printable(path.c_str(), path.size());
            if (why.text[0]) util_say("error: %s: %s\n", shown.text, why.text);
            if (given) util_say("loading %s failed\n", shown.text);
            else util_say("loading resources failed\n");
            return 1;
        }
    }
    res_warn_end();
    return 0;
}

// The first level with the player at its start (the level's own, unless a
// place was given; the place used is written back). Says why when it
// cannot: the map loader's own short line where it has one, else the cause.
int enter_first_level(const char *level, int *x, int *y, bool place_given) {
    why_buffer why = {};
    if (level_enter_first(level, x, y, place_given, &why) == 0) return 0;
    if (!util_why_print_loud(why)) util_say("error: level %s: %s\n", util_printable(level).text, why.text);
    util_say("failed to load initial tilemap\n");
    return 1;
}

// A pack given alone that lacks the first level is most likely an add-on
// made to go over the game: says how to play it that way, when the game's
// own pack is there to go under it.
void say_if_add_on(const char *argv0, const std::vector<std::string> &packs, const char *level) {
    if (packs.size() != 1 || res_get_map(level).data) return;
    char *game_pack = platform_default_pack_path(argv0);
    if (!game_pack) return;
    uint64_t size = 0;
    why_buffer quiet = {};
    FILE *file = packs[0] == game_pack ? nullptr : platform_open_regular(game_pack, &size, &quiet);
    if (file) {
        fclose(file);
        util_say("info: %s holds no level \"%s\": if it is an add-on mod, play it over the game: %s %s %s\n",
                 util_printable(packs[0].c_str()).text, util_printable(level).text,
                 quoted_path(argv0).c_str(), quoted_path(game_pack).c_str(), quoted_path(packs[0]).c_str());
    }
    free(game_pack);
}

// Where a replay starts: the level and pixel it was recorded from.
std::string replay_level;

}  // namespace

int game_start(int argc, char **argv) {
    start_advice = nullptr;  // a page's "play again" starts the game again in the same process
    game_options o;
    if (options_parse(&o, argc, argv)) {
        printf("usage:\n\t%s\n\t%s [mod.zip]\n", argv[0], argv[0]);
        return 0;
    }
    if (o.error || controls_set_options(o.keys, o.pad)) return 1;
    if (o.version) {
        printf("zobrit %s\n", ZOBRIT_VERSION);
        return 0;
    }

    std::vector<std::string> packs;
    if (pack_paths(argv[0], o.first_pack, argc, argv, &packs)) return 1;
    if (o.replay) {
        if (replay_play_open(o.replay, packs, o.replay_anyway, &replay_level, &o.at_x, &o.at_y) ||
            (o.take_over && replay_take_over_at(o.take_over))) {
            replay_close();
            return 1;
        }
        if (o.start_given) util_say("warn: --level and --at: a replay starts where it was recorded\n");
        o.level = replay_level.c_str();
        replay_speed = o.replay_speed;
    }
    hud_enabled = o.hud;
    hud_timer_enabled = o.timer;
    texture_variant = o.touch ? "touch" : nullptr;  // a touch screen's signs in place of the keys'
    if (!o.replay) timing_game_speed = o.game_speed;  // a replay's own speed was read with it
    if (timing_game_speed < 100) util_say("info: the world runs at %u%% of its speed (assisted)\n", timing_game_speed);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        util_say("failed to initialize SDL2: %s\n", SDL_GetError());
        replay_close();
        return 1;
    }
    SDL_StopTextInput();
    if (display_open(o.scale, o.window_flags, o.whole_pixels)) {
        game_shutdown();
        return 1;
    }
    funs_init();
    if (load_packs(packs, o.first_pack < argc)) {
        start_advice = o.first_pack < argc ? ADVICE_MOD : ADVICE_GAME_PACK;
        game_shutdown();
        return 1;
    }
    particle_tex = static_cast<SDL_Texture *>(res_get_texture(PARTICLE_TEXTURE).data);
    controls_apply();
    // Started once the first picture is up.
    pads_pending = true;
    sound_pending_volume = o.effects_volume >= 0 ? o.effects_volume : o.volume;
    sound_pending_music_volume = o.music_volume >= 0 ? o.music_volume : o.volume;
    next_entities = {};
    if (enter_first_level(o.level, &o.at_x, &o.at_y, o.at_given || o.replay)) {
        if (o.first_pack < argc) say_if_add_on(argv[0], packs, o.level);
        // A level the player named that no pack holds is the player's slip:
        // its line says so, and nothing is to be done to the packs.
        const bool held = res_get_map(o.level).data != nullptr;
        if (held || strcmp(o.level, game_options().level) == 0)
            start_advice = o.first_pack >= argc ? ADVICE_GAME_PACK : packs.size() == 1 && !held ? ADVICE_ADD_ON : ADVICE_MOD;
        game_shutdown();
        return 1;
    }
    // The file is made only once the game can start, so a failed start
    // leaves an earlier recording of that name as it was.
    if (o.record && (replay_record_open(o.record) || replay_record_begin(o.level, o.at_x, o.at_y, packs))) {
        game_shutdown();
        return 1;
    }
    if (o.watch && watch_begin(packs)) {
        game_shutdown();
        return 1;
    }
    first_start = {o.level, o.at_x, o.at_y, packs, o.record, argv[0], o.first_pack < argc};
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
    if (status > 0) platform_start_failed(start_advice);
    if (status >= 0) return status;
    static timing_clock clock;
    clock = timing_start(display_presents_wait(), SDL_GetPerformanceFrequency(), SDL_GetPerformanceCounter,
                         SDL_Delay);
    if (platform_run_loop(&clock, game_loop_pass, game_end)) return 0;  // the system drives the passes and ends the game
    game_loop(&clock);
    game_end();
    return 0;
}
