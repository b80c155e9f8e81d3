// SPDX-License-Identifier: Zlib
#include "options.h"

#include "display.h"
#include "enemy.h"
#include "replay.h"
#include "timing.h"
#include "util.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace {

using options = game_options;

enum option_id {
    OPT_SCALE = 256, OPT_RESIZABLE, OPT_FULLSCREEN, OPT_MAXIMIZE, OPT_BORDER, OPT_VOLUME, OPT_MUTE, OPT_LEVEL, OPT_AT,
    OPT_VERSION, OPT_RECORD, OPT_REPLAY, OPT_REPLAY_ANYWAY, OPT_REPLAY_SPEED, OPT_HUD, OPT_INTEGER, OPT_MUSIC_VOLUME,
    OPT_EFFECTS_VOLUME, OPT_TIMER, OPT_WATCH, OPT_KEYS, OPT_PAD, OPT_GAME_SPEED, OPT_TAKE_OVER, OPT_TOUCH
};

// The window options come first: a prefix that names one of them keeps
// naming it whatever options are added after them. Then a prefix that names
// one of the first OLDER_OPTIONS keeps naming it beside the later ones.
constexpr int WINDOW_OPTIONS = 6;
constexpr int OLDER_OPTIONS = 16;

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
    {"record", required_argument, nullptr, OPT_RECORD},
    {"replay", required_argument, nullptr, OPT_REPLAY},
    {"replay-anyway", no_argument, nullptr, OPT_REPLAY_ANYWAY},
    {"replay-speed", required_argument, nullptr, OPT_REPLAY_SPEED},
    {"hud", no_argument, nullptr, OPT_HUD},
    {"integer", no_argument, nullptr, OPT_INTEGER},
    {"music-volume", required_argument, nullptr, OPT_MUSIC_VOLUME},
    {"effects-volume", required_argument, nullptr, OPT_EFFECTS_VOLUME},
    {"timer", no_argument, nullptr, OPT_TIMER},
    {"watch", no_argument, nullptr, OPT_WATCH},
    {"keys", required_argument, nullptr, OPT_KEYS},
    {"pad", required_argument, nullptr, OPT_PAD},
    {"game-speed", required_argument, nullptr, OPT_GAME_SPEED},
    {"take-over", required_argument, nullptr, OPT_TAKE_OVER},
    {"touch", no_argument, nullptr, OPT_TOUCH},
    {nullptr, 0, nullptr, 0},
};
static_assert(sizeof long_options / sizeof long_options[0] == OLDER_OPTIONS + 11, "new options go after the older");

// Applies one on/off option: no value or "true" sets the flag (clears it
// when inverted), "false" does the opposite.
void switch_flag(options &o, const char *name, Uint32 flag, bool inverted) {
    bool on;
    if (!optarg || strcmp(optarg, "true") == 0) on = true;
    else if (strcmp(optarg, "false") == 0) on = false;
    else {
        util_say("%s=%s -- expected 'true' or 'false'\n", name, util_printable(optarg).text);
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
        util_say("error: --scale=%s: the window would be wider than %ld pixels\n", util_printable(text).text,
                MAX_WINDOW_WIDTH);
        o.error = true;
        return;
    }
    o.scale = scale < 0 ? 0 : int(scale);
}

// Reads a whole number from min to max (text entirely digits): true with it
// in *out; otherwise the option is refused with "error: --NAME=TEXT: expected
// WHAT from MIN to MAX".
bool parse_number(options &o, const char *name, const char *text, long min, long max, const char *what, long *out) {
    char *end = nullptr;
    errno = 0;
    *out = strtol(text, &end, 10);
    if (end != text && !*end && !errno && *out >= min && *out <= max) return true;
    util_say("error: --%s=%s: expected %s from %ld to %ld\n", name, util_printable(text).text, what, min, max);
    o.error = true;
    return false;
}

// Reads --volume, --music-volume or --effects-volume: 0 to 100.
void parse_volume(options &o, const char *name, const char *text, int *volume_out) {
    long volume;
    if (parse_number(o, name, text, 0, 100, "a number", &volume)) *volume_out = int(volume);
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
        util_say("error: --at=%s: expected X,Y in pixels\n", util_printable(text).text);
        o.error = true;
        return;
    }
    o.at_x = int(x);
    o.at_y = int(y);
}

// Reads --replay-speed: 1 to REPLAY_MAX_SPEED ticks per tick of the clock.
void parse_replay_speed(options &o, const char *text) {
    long speed;
    if (parse_number(o, "replay-speed", text, 1, long(REPLAY_MAX_SPEED), "a number", &speed)) o.replay_speed = unsigned(speed);
}

// Reads --game-speed: TIMING_SLOWEST_SPEED to 100 percent.
void parse_game_speed(options &o, const char *text) {
    long speed;
    if (parse_number(o, "game-speed", text, long(TIMING_SLOWEST_SPEED), 100, "a percentage", &speed))
        o.game_speed = unsigned(speed);
}

// Options that only mean something together.
void check_replay_options(options &o) {
    if (o.record && o.replay && !o.take_over) {
        util_say("error: --record and --replay: a run is recorded or played, not both\n");
        o.error = true;
    }
    if (o.replay && o.game_speed != 100) {
        util_say("error: --game-speed and --replay: a replay plays at the speed it was recorded at\n");
        o.error = true;
    }
    if (o.watch && (o.record || o.replay)) {
        util_say("error: --watch and --record or --replay: a run cannot be replayed over packs that change under it\n");
        o.error = true;
    }
    if (o.take_over && !o.replay) {
        util_say("error: --take-over goes with --replay=FILE\n");
        o.error = true;
    }
    if (!o.replay && (o.replay_anyway || o.replay_speed != 1)) {
        util_say("error: --replay-anyway and --replay-speed go with --replay=FILE\n");
        o.error = true;
    }
}

// Puts text in the place of a command-line argument, for the whole run.
void replace_argument(char **arg, std::string text) {
    static std::deque<std::string> kept;  // a deque never moves what it holds
    kept.push_back(std::move(text));
    *arg = kept.back().data();
}

// The option among the first count that a name given (the text after
// "--", up to any '=') names, whole or by a prefix no other of them shares;
// null when none or several do. *matches counts those it names.
const option *named_among(int count, const char *name, size_t length, int *matches) {
    const option *found = nullptr;
    *matches = 0;
    for (int i = 0; i < count; i++) {
        if (strncmp(long_options[i].name, name, length) != 0) continue;
        if (strlen(long_options[i].name) == length) {
            *matches = 1;
            return &long_options[i];
        }
        ++*matches;
        found = &long_options[i];
    }
    return *matches == 1 ? found : nullptr;
}

constexpr int OPTION_COUNT = int(sizeof long_options / sizeof long_options[0]) - 1;

// Spells out a shortened option that names exactly one window option, or
// else one of the older options, so that a later option sharing its prefix
// ("--m" for --maximize beside --mute, "--mu" for --mute beside
// --music-volume) leaves it as it was. The full text lives for the whole run.
void expand_older_option(char **arg) {
    const char *text = *arg;
    if (strncmp(text, "--", 2) != 0 || !text[2]) return;
    const char *name = text + 2;
    const size_t length = strcspn(name, "=");
    int matches = 0;
    const option *found = named_among(WINDOW_OPTIONS, name, length, &matches);
    if (!matches) found = named_among(OLDER_OPTIONS, name, length, &matches);
    if (!found || strlen(found->name) == length) return;  // none, several (getopt says so), or already whole
    replace_argument(arg, std::string("--") + found->name + (name + length));
}

// An option is shown the way every line shows outside text wherever it is
// echoed, getopt's own messages included: one holding control bytes is
// replaced by its escaped text, which no real option or value needs to
// hold, and a long one that names no option by its shortened text.
void escape_option(char **arg) {
    const char *text = *arg;
    if (text[0] != '-') return;
    bool control = false;
    for (const char *c = text; *c && !control; c++) control = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F;
    const bool long_option = text[1] == '-' && text[2];
    const size_t length = strlen(text);
    int matches = 0;
    if (long_option && length > PRINTABLE_MAX && !named_among(OPTION_COUNT, text + 2, strcspn(text + 2, "="), &matches))
        replace_argument(arg, util_printable(text, length).text);
    else if (control)
        replace_argument(arg, util_escaped(text));
}

}  // namespace

int options_parse(game_options *out, int argc, char **argv) {
    game_options &o = *out;
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; i++) {
        escape_option(&argv[i]);
        expand_older_option(&argv[i]);
    }
    optind = 0;  // start afresh, so the parser can run more than once in a process
    int c;
    while ((c = getopt_long(argc, argv, "h", long_options, nullptr)) != -1) {
        switch (c) {
        case 'h': o.first_pack = optind; return 1;
        case OPT_SCALE: parse_scale(o, optarg); break;
        case OPT_RESIZABLE: switch_flag(o, "resizable", SDL_WINDOW_RESIZABLE, false); break;
        case OPT_FULLSCREEN: switch_flag(o, "fullscreen", SDL_WINDOW_FULLSCREEN_DESKTOP, false); break;
        case OPT_MAXIMIZE: switch_flag(o, "maximize", SDL_WINDOW_MAXIMIZED, false); break;
        case OPT_BORDER: switch_flag(o, "border", SDL_WINDOW_BORDERLESS, true); break;
        case OPT_VOLUME: parse_volume(o, "volume", optarg, &o.volume); break;
        case OPT_MUTE: o.volume = o.music_volume = o.effects_volume = 0; break;
        case OPT_MUSIC_VOLUME: parse_volume(o, "music-volume", optarg, &o.music_volume); break;
        case OPT_EFFECTS_VOLUME: parse_volume(o, "effects-volume", optarg, &o.effects_volume); break;
        case OPT_INTEGER: o.whole_pixels = true; break;
        case OPT_TOUCH: o.touch = true; break;
        case OPT_LEVEL: o.level = optarg, o.start_given = true; break;
        case OPT_AT: parse_at(o, optarg), o.start_given = o.at_given = true; break;
        case OPT_VERSION: o.version = true; break;
        case OPT_RECORD: o.record = optarg; break;
        case OPT_REPLAY: o.replay = optarg; break;
        case OPT_REPLAY_ANYWAY: o.replay_anyway = true; break;
        case OPT_REPLAY_SPEED: parse_replay_speed(o, optarg); break;
        case OPT_HUD: o.hud = true; break;
        case OPT_TIMER: o.timer = true; break;
        case OPT_WATCH: o.watch = true; break;
        case OPT_KEYS: o.keys = optarg; break;
        case OPT_PAD: o.pad = optarg; break;
        case OPT_GAME_SPEED: parse_game_speed(o, optarg); break;
        case OPT_TAKE_OVER: o.take_over = optarg; break;
        default: o.error = true; break;
        }
    }
    check_replay_options(o);
    o.first_pack = optind;
    return 0;
}
