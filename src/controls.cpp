// SPDX-License-Identifier: Zlib
#include "controls.h"

#include "loader.h"
#include "util.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns text bindings into two tables: controls_keys holds one key for each input bit,
// controls_buttons one input bit for each pad button. controls_apply rebuilds both from the
// defaults, then lays the packs' texts and the stored command-line lists over them, so later
// sources win. Both text forms look up the action with controls_action and end in bind_one, which
// edits the tables or returns a cause. Lists are checked whole before they are applied, while a
// pack's text takes effect line by line. controls_set_options has to run before controls_apply for
// its lists to count.
struct action_name {
    const char *name;
    uint32_t bit;
};
constexpr action_name ACTIONS[] = {
    {"up", INPUT_UP}, {"down", INPUT_DOWN}, {"left", INPUT_LEFT}, {"right", INPUT_RIGHT},
    {"jump", INPUT_JUMP}, {"attack", INPUT_ATTACK},
};
static_assert(sizeof ACTIONS / sizeof ACTIONS[0] == INPUT_BIT_COUNT, "every input bit has a name");

// Slot i belongs to the action whose bit is 1u << i, the index bit_index gives, so the order here
// must follow the bits.
constexpr uint32_t DEFAULT_KEYS[INPUT_BIT_COUNT] = {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT,
                                                   SDL_SCANCODE_RIGHT, SDL_SCANCODE_A, SDL_SCANCODE_S};

struct button_bind {
    SDL_GameControllerButton button;
    uint32_t bit;
};
constexpr button_bind DEFAULT_BUTTONS[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, INPUT_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, INPUT_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, INPUT_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, INPUT_RIGHT},
    {SDL_CONTROLLER_BUTTON_A, INPUT_JUMP},    // south
    {SDL_CONTROLLER_BUTTON_X, INPUT_ATTACK},  // west
    {SDL_CONTROLLER_BUTTON_B, INPUT_ATTACK},  // east
};

// Pads print other letters on the same places: the places are named too.
struct button_alias {
    const char *name;
    SDL_GameControllerButton button;
};
constexpr button_alias BUTTON_PLACES[] = {
    {"south", SDL_CONTROLLER_BUTTON_A}, {"east", SDL_CONTROLLER_BUTTON_B},
    {"west", SDL_CONTROLLER_BUTTON_X}, {"north", SDL_CONTROLLER_BUTTON_Y},
};

// Buttons missing from DEFAULT_BUTTONS stay 0 and give no action; an action may sit on several
// buttons, as attack does.
constexpr std::array<uint32_t, SDL_CONTROLLER_BUTTON_MAX> default_buttons() {
    std::array<uint32_t, SDL_CONTROLLER_BUTTON_MAX> buttons = {};
    for (const button_bind &b : DEFAULT_BUTTONS) buttons[b.button] = b.bit;
    return buttons;
}

// Kept as text because controls_apply starts from the defaults each time and has to bind them
// again.
std::string option_keys, option_pad;  // the command line's lists, as given

// bit must not be 0, or the loop finds no set bit to stop at; callers refuse unknown actions
// first. A bit of 8 gives 3.
unsigned bit_index(uint32_t bit) {
    unsigned i = 0;
    while (!(bit & 1u << i)) i++;
    return i;
}

void reset() {
    memcpy(controls_keys, DEFAULT_KEYS, sizeof controls_keys);
    controls_buttons = default_buttons();
}

// The key of an SDL key name, case aside; SDL_SCANCODE_UNKNOWN for none.
SDL_Scancode key_named(const std::string &name) { return SDL_GetScancodeFromName(name.c_str()); }

SDL_GameControllerButton button_named(const std::string &name) {
    for (const button_alias &a : BUTTON_PLACES)
        if (SDL_strcasecmp(name.c_str(), a.name) == 0) return a.button;
    std::string lower = name;
    // Folds only A to Z, so that "LeftShoulder" reaches SDL as its own spelling, "leftshoulder".
    for (char &c : lower) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return SDL_GameControllerGetButtonFromString(lower.c_str());
}

// One binding into the tables, or its cause. Start, Back and Guide keep
// their own jobs (pause, the quit and restart chords, the system's).
const char *bind_one(uint32_t bit, const std::string &name, bool pad, bool apply) {
    if (!pad) {
        const SDL_Scancode key = key_named(name);
        if (key == SDL_SCANCODE_UNKNOWN) return "no key is named so (names as SDL gives them: A, Space, Left, Left Ctrl, Keypad 5)";
        if (!apply) return nullptr;
        const unsigned i = bit_index(bit);
        // A swap: with jump on A and attack on S, binding jump to S first gives attack the A, then
        // jump the S. This must run before the slot is overwritten, while it still holds the old
        // key. Binding a key its action already has changes nothing.
        for (uint32_t &k : controls_keys)
            if (k == uint32_t(key)) k = controls_keys[i];  // the other action takes this one's key
        controls_keys[i] = uint32_t(key);
        return nullptr;
    }
    const SDL_GameControllerButton button = button_named(name);
    if (button == SDL_CONTROLLER_BUTTON_INVALID)
        return "no pad button is named so (a, b, x, y or south, east, west, north; leftshoulder, rightshoulder, "
               "dpup, dpdown, dpleft, dpright, leftstick, rightstick)";
    if (button == SDL_CONTROLLER_BUTTON_START || button == SDL_CONTROLLER_BUTTON_BACK ||
        button == SDL_CONTROLLER_BUTTON_GUIDE)
        return "start, back and guide keep their own jobs: choose another button";
    if (!apply) return nullptr;
    const uint32_t had = controls_buttons[size_t(button)];
    controls_buttons[size_t(button)] = bit;
    if (had && had != bit) {
        bool kept = false;  // the action it was taken from keeps another button, or gets this action's
        // Looked up after the button has changed hands, so only the other buttons count. From the
        // defaults, jump on X leaves attack on B and nothing else moves; jump on dpup leaves up
        // with no button, so A, the old jump button, becomes up.
        for (uint32_t b : controls_buttons) kept |= b == had;
        if (!kept)
            for (uint32_t &b : controls_buttons)
                if (b == bit && &b != &controls_buttons[size_t(button)]) b = had;
    }
    return nullptr;
}

// Walks a list "ACTION:NAME,..." once to check it and once to apply it.
int bind_list(const char *text, bool pad, bool apply, why_buffer *why) {
    const std::string list = text;
    // The <= lets an empty entry be seen: "jump:A," has size 7, start reaches 7, and the empty
    // text after the comma is refused. After the last entry start is size + 1, which ends the
    // loop.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = list.substr(start, end - start);
        start = end + 1;
        const size_t colon = entry.find(':');
        const uint32_t bit = colon == std::string::npos ? 0 : controls_action(entry.c_str(), colon);
        if (!bit) {
            util_why(why, "%s: expected ACTION:%s, the action one of up, down, left, right, jump, attack",
                     util_printable(entry.c_str()).text, pad ? "BUTTON" : "KEY");
            return 1;
        }
        if (const char *cause = bind_one(bit, entry.substr(colon + 1), pad, apply)) {
            util_why(why, "%s: %s", util_printable(entry.c_str()).text, cause);
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Spelled out since an array cannot be initialised from another; the default layout thus holds
// even before controls_apply runs.
uint32_t controls_keys[INPUT_BIT_COUNT] = {DEFAULT_KEYS[0], DEFAULT_KEYS[1], DEFAULT_KEYS[2],
                                           DEFAULT_KEYS[3], DEFAULT_KEYS[4], DEFAULT_KEYS[5]};
std::array<uint32_t, SDL_CONTROLLER_BUTTON_MAX> controls_buttons = default_buttons();

// name need not end at length, as callers pass a pointer into a longer text. Comparing the lengths
// first keeps a prefix such as "jum" from matching; case is ignored.
uint32_t controls_action(const char *name, size_t length) {
    for (const action_name &a : ACTIONS)
        if (strlen(a.name) == length && SDL_strncasecmp(name, a.name, length) == 0) return a.bit;
    return 0;
}

// The first pass changes no table, so a bad last entry cannot leave the earlier ones bound.
int controls_bind_list(const char *text, bool pad, why_buffer *why) {
    if (bind_list(text, pad, false, why)) return 1;
    return bind_list(text, pad, true, why);
}

unsigned controls_bind_text(const char *text, size_t size, const char *where) {
    unsigned left_out = 0, number = 0;
    warn_limit said = {};
    std::string line;
    for (size_t start = 0; start < size;) {
        const char *end = static_cast<const char *>(memchr(text + start, '\n', size - start));
        // The text is bounded by size, not by a terminator; a last line without a newline runs to
        // the end.
        const size_t length = end ? size_t(end - (text + start)) : size - start;
        if (number == CONTROLS_MAX_LINES) {
            if (where) util_say("warn: %s: the lines past %u are left out\n", where, CONTROLS_MAX_LINES);
            return left_out + 1;
        }
        line.assign(text + start, length);
        start += length + 1;
        // Counted before blank and comment lines are skipped, so warnings give the line's place in
        // the text, and such lines use up the limit too.
        number++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        // "key ACTION NAME": the name is the rest of the line, spaces and all.
        const size_t kind_end = line.find_first_of(" \t", first);
        // Each search runs only if the one before found something, so a line cut short carries
        // npos through to name. For "key jump Left Ctrl" the offsets are kind_end 3, action 4,
        // action_end 8 and name 9.
        const size_t action = kind_end == std::string::npos ? kind_end : line.find_first_not_of(" \t", kind_end);
        const size_t action_end = action == std::string::npos ? action : line.find_first_of(" \t", action);
        const size_t name = action_end == std::string::npos ? action_end : line.find_first_not_of(" \t", action_end);
        const std::string kind = line.substr(first, kind_end == std::string::npos ? std::string::npos : kind_end - first);
        const char *cause = nullptr;
        if (name == std::string::npos || (kind != "key" && kind != "pad")) {
            cause = "expected \"key ACTION NAME\" or \"pad ACTION BUTTON\"";
        } else {
            // Trailing blanks would otherwise become part of the name and fail the lookup.
            size_t last = line.find_last_not_of(" \t");
            const uint32_t bit = controls_action(line.c_str() + action, action_end - action);
            cause = bit ? bind_one(bit, line.substr(name, last + 1 - name), kind == "pad", true)
                        : "the action is one of up, down, left, right, jump, attack";
        }
        if (!cause) continue;
        // Counted apart from the warning, so the result is the same when where is null or the
        // warning is held back.
        left_out++;
        if (where && util_warn_allowed(&said))
            util_say("warn: %s: line %u: %s: that line is left out\n", where, number, cause);
    }
    if (where) util_warn_end(&said, where);
    return left_out;
}

// Only checks and stores; the tables stay as they are until controls_apply. A bad key list does
// not stop the pad list from being checked, so both errors are said in one run.
int controls_set_options(const char *keys, const char *pad) {
    option_keys = keys ? keys : "";
    option_pad = pad ? pad : "";
    why_buffer why = {};
    int failed = 0;
    if (keys && bind_list(keys, false, false, &why)) {
        util_say("error: --keys=%s: %s\n", util_printable(keys).text, why.text);
        failed = 1;
    }
    why = {};
    if (pad && bind_list(pad, true, false, &why)) {
        util_say("error: --pad=%s: %s\n", util_printable(pad).text, why.text);
        failed = 1;
    }
    return failed;
}

void controls_reset() {
    option_keys.clear();
    option_pad.clear();
    reset();
}

void controls_apply() {
    // Without this, bindings from an earlier call would linger after the packs' texts change, and
    // swaps would start from the wrong layout.
    reset();
    for (uint64_t i = 0; i < controls_texts.count; i++)
        controls_bind_text(static_cast<const char *>(controls_texts.texts[i].data), size_t(controls_texts.texts[i].size),
                           CONTROLS_MEMBER);
    // No why buffer is needed here, as controls_set_options has already said what is wrong with a
    // list.
    if (!option_keys.empty()) bind_list(option_keys.c_str(), false, true, nullptr);
    if (!option_pad.empty()) bind_list(option_pad.c_str(), true, true, nullptr);
}
