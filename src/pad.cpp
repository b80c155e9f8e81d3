// SPDX-License-Identifier: Zlib
// Gamepads: the left stick moves and the buttons give what the controls
// bind them to (the d-pad moves, south jumps, west and east attack, unless
// rebound); Start pauses, Back with Start quits.
#include "pad.h"

#include "controls.h"
#include "entity.h"
#include "loader.h"
#include "platform.h"
#include "util.h"

#include <cstdio>
#include <cstring>
#include <string>

pad_slot pads[MAX_PADS];

namespace {

pad_slot *pad_find(SDL_JoystickID id) {
    for (pad_slot &p : pads)
        if (p.controller && p.id == id) return &p;
    return nullptr;
}

// The bits a pad gives now, read from its whole state, so that no event
// order can leave a bit stuck.
uint32_t pad_read(SDL_GameController *c) {
    uint32_t bits = 0;
    for (size_t b = 0; b < controls_buttons.size(); b++)
        if (controls_buttons[b] && SDL_GameControllerGetButton(c, SDL_GameControllerButton(b))) bits |= controls_buttons[b];
    const int x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    const int y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    if (x < -PAD_DEAD_ZONE) bits |= INPUT_LEFT;
    if (x > PAD_DEAD_ZONE) bits |= INPUT_RIGHT;
    if (y < -PAD_DEAD_ZONE) bits |= INPUT_UP;
    if (y > PAD_DEAD_ZONE) bits |= INPUT_DOWN;
    return bits;
}

void pad_open(int device_index) {
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (pad_find(id)) return;  // announced twice: at start-up and as it was found
    pad_slot *slot = nullptr;
    for (pad_slot &p : pads)
        if (!p.controller) {
            slot = &p;
            break;
        }
    if (!slot) {
        util_say("warn: more than %u pads: this one is ignored\n", MAX_PADS);
        return;
    }
    SDL_GameController *c = SDL_GameControllerOpen(device_index);
    if (!c) {
        util_say("warn: cannot open pad %d: %s\n", device_index, SDL_GetError());
        return;
    }
    *slot = {c, SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c))};
}

// SDL looks each new mapping up among those it has, so adding them costs the
// square of their count; real databases hold a few thousand lines for all
// systems together, and only this system's are added.
constexpr uint64_t MAX_PACK_MAPPINGS = 2048;

// Adds the mapping lines of the packs' "gamecontrollerdb" members that are
// for this system (or for any), the first MAX_PACK_MAPPINGS of them.
void add_pack_mappings() {
    const std::string ours = SDL_GetPlatform();
    uint64_t added = 0, dropped = 0;
    warn_limit refused{};
    std::string line;
    for (uint64_t i = 0; i < pad_mappings.count; i++) {
        const char *text = static_cast<const char *>(pad_mappings.texts[i].data);
        const size_t size = size_t(pad_mappings.texts[i].size);
        for (size_t start = 0; start < size;) {
            const char *end = static_cast<const char *>(memchr(text + start, '\n', size - start));
            const size_t length = end ? size_t(end - (text + start)) : size - start;
            line.assign(text + start, length);
            start += length + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const size_t platform = line.find("platform:");
            if (platform != std::string::npos) {
                const size_t from = platform + 9, to = line.find(',', from);
                if (line.compare(from, to == std::string::npos ? std::string::npos : to - from, ours) != 0) continue;
            }
            if (added == MAX_PACK_MAPPINGS) {
                dropped++;
                continue;
            }
            if (SDL_GameControllerAddMapping(line.c_str()) < 0) {
                if (util_warn_allowed(&refused))
                    util_say("warn: %s: %s: %s\n", PAD_MAPPINGS_MEMBER, util_printable(line.c_str(), line.size()).text,
                             util_printable(SDL_GetError()).text);
            } else
                added++;
        }
    }
    util_warn_end(&refused, PAD_MAPPINGS_MEMBER);
    if (dropped)
        util_say("warn: %s: %llu mappings past the first %llu are ignored\n", PAD_MAPPINGS_MEMBER,
                (unsigned long long)dropped, (unsigned long long)MAX_PACK_MAPPINGS);
}

}  // namespace

int pad_init() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        util_say("warn: no gamepads: %s\n", SDL_GetError());
        return 1;
    }
    add_pack_mappings();
    return 0;
}

bool pad_is_event(const SDL_Event &event) {
    return (event.type >= SDL_JOYAXISMOTION && event.type < SDL_FINGERDOWN);
}

pad_action pad_event(const SDL_Event &event) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        pad_open(event.cdevice.which);
        return PAD_NONE;
    case SDL_CONTROLLERDEVICEREMOVED: {
        // Whatever it held is released with it.
        pad_slot *p = pad_find(event.cdevice.which);
        if (p) {
            SDL_GameControllerClose(p->controller);
            *p = {};
        }
        return PAD_NONE;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION: {
        const SDL_JoystickID id = event.type == SDL_CONTROLLERAXISMOTION ? event.caxis.which : event.cbutton.which;
        pad_slot *p = pad_find(id);
        if (!p) return PAD_NONE;
        if (event.type != SDL_CONTROLLERBUTTONDOWN) return PAD_NONE;
        platform_pad_pressed();
        const bool back = SDL_GameControllerGetButton(p->controller, SDL_CONTROLLER_BUTTON_BACK);
        const bool start = SDL_GameControllerGetButton(p->controller, SDL_CONTROLLER_BUTTON_START);
        const uint8_t button = event.cbutton.button;
        if ((button == SDL_CONTROLLER_BUTTON_START || button == SDL_CONTROLLER_BUTTON_BACK) && back && start)
            return PAD_QUIT;
        // Back with the north button (Y, Triangle): the runner's restart.
        const bool north = SDL_GameControllerGetButton(p->controller, SDL_CONTROLLER_BUTTON_Y);
        if ((button == SDL_CONTROLLER_BUTTON_Y || button == SDL_CONTROLLER_BUTTON_BACK) && back && north)
            return PAD_RESTART;
        // Back with the left shoulder: a screenshot.
        const bool shoulder = SDL_GameControllerGetButton(p->controller, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
        if ((button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER || button == SDL_CONTROLLER_BUTTON_BACK) && back && shoulder)
            return PAD_SCREENSHOT;
        if (button == SDL_CONTROLLER_BUTTON_START) return PAD_PAUSE;
        return PAD_NONE;
    }
    default:
        return PAD_NONE;  // raw joystick events: the controller events above carry the same
    }
}

uint32_t pad_bits() {
    // Read live, not only at events: SDL takes the first position a stick
    // reports (the browser's first tilt, pushed at once) for its resting
    // place and sends no event for it, yet the axis holds it.
    uint32_t bits = 0;
    for (const pad_slot &p : pads)
        if (p.controller) bits |= pad_read(p.controller);
    return bits;
}

void pad_shutdown() {
    for (pad_slot &p : pads)
        if (p.controller) SDL_GameControllerClose(p.controller);
    for (pad_slot &p : pads) p = {};
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}
