// SPDX-License-Identifier: Zlib
#include "watch.h"

#include "controls.h"
#include "display.h"
#include "level.h"
#include "loader.h"
#include "platform.h"
#include "sound.h"
#include "tilemap.h"
#include "util.h"
#include "world.h"

#include <cerrno>
#include <cstring>

namespace {

struct watched_pack {
    std::string path;
    std::string bytes;  // as last read into the game with success
    util_stamp loaded;  // the file when last read, with success or not
    util_stamp seen;    // the file at the last look
};
std::vector<watched_pack> watched;
uint64_t next_look;

// A pack's bytes, read whole. 0 ok; 1 with the cause in why.
int read_pack(const std::string &path, std::string *bytes, why_buffer *why) {
    uint64_t size = 0;
    FILE *file = platform_open_regular(path.c_str(), &size, why);
    if (!file) return 1;
    platform_file_view view;
    const int failed = platform_view_file(file, size, &view);
    fclose(file);
    if (failed) {
        util_why(why, "cannot be read: %s", strerror(errno));
        return 1;
    }
    bytes->assign(reinterpret_cast<const char *>(view.data), size_t(view.size));
    platform_view_close(&view);
    return 0;
}

void free_tables() {
    res_free_texture();
    res_free_map();
    res_free_collision();
    res_free_sound();
    res_free_pad_mappings();
}

// Empties the tables, loads the packs' bytes into them and enters the live
// level again with the live player. 0 ok; 1 with the line said and no level
// live.
int load_and_enter(const std::vector<const std::string *> &bytes) {
    const entity player = entities.player;
    // Everything that points into the tables lets go first.
    sound_forget();
    if (tilemap) tilemap_free(tilemap);
    tilemap = nullptr;
    entities_free(&entities);
    free_tables();
    for (size_t i = 0; i < bytes.size(); i++) {
        why_buffer why = {};
        if (loadResourcesWhy(bytes[i]->data(), bytes[i]->size(), &why)) {
            res_warn_end();
            util_say("error: %s: %s\n", util_printable(watched[i].path.c_str()).text, why.text);
            return 1;
        }
    }
    res_warn_end();
    particle_tex = static_cast<SDL_Texture *>(res_get_texture(PARTICLE_TEXTURE).data);
    controls_apply();
    why_buffer why = {};
    if (level_enter_again(player, &why)) {
        if (!util_why_print_loud(why)) util_say("error: level %s: %s\n", util_printable(level_current()).text, why.text);
        return 1;
    }
    sound_relearn();
    sound_music_start(level_current());
    return 0;
}

// Reads every pack again into the game; on any failure the packs as they
// were go back in. 1 when even they cannot.
int reload() {
    std::vector<std::string> fresh(watched.size());
    for (size_t i = 0; i < watched.size(); i++) {
        util_stamp before = {};
        why_buffer why = {};
        util_file_stamp(watched[i].path.c_str(), &before);
        watched[i].loaded = before;  // one try for each change, however it ends
        if (read_pack(watched[i].path, &fresh[i], &why)) {
            util_say("error: %s: %s\n", util_printable(watched[i].path.c_str()).text, why.text);
            util_say("warn: the game goes on with the packs as they were\n");
            return 0;
        }
    }
    std::vector<const std::string *> bytes;
    for (const std::string &b : fresh) bytes.push_back(&b);
    if (load_and_enter(bytes) == 0) {
        for (size_t i = 0; i < watched.size(); i++) watched[i].bytes.swap(fresh[i]);
        util_say("info: the packs were read again: %s entered again with the player at (%d, %d)\n",
                 util_printable(level_current()).text, entities.player.x / 16, entities.player.y / 16);
        return 0;
    }
    util_say("warn: the game goes on with the packs as they were\n");
    bytes.clear();
    for (const watched_pack &w : watched) bytes.push_back(&w.bytes);
    if (load_and_enter(bytes)) {
        util_say("error: the packs as they were cannot be read again\n");
        return 1;
    }
    return 0;
}

}  // namespace

int watch_begin(const std::vector<std::string> &packs) {
    watched.clear();
    for (const std::string &path : packs) {
        watched_pack w = {path, {}, {}, {}};
        why_buffer why = {};
        if (util_file_stamp(path.c_str(), &w.loaded) || read_pack(path, &w.bytes, &why)) {
            util_say("error: %s: %s\n", util_printable(path.c_str()).text, why.text[0] ? why.text : "cannot be watched");
            watched.clear();
            return 1;
        }
        w.seen = w.loaded;
        watched.push_back(std::move(w));
    }
    next_look = 0;
    return 0;
}

int watch_look(uint64_t now_ms) {
    if (watched.empty() || now_ms < next_look) return 0;
    next_look = now_ms + WATCH_EVERY_MS;
    // Only in play: a fade or a level change has its own plans for the level.
    if (game_state != GAME_PLAYING) return 0;
    bool changed = false;
    for (watched_pack &w : watched) {
        util_stamp now = {};
        if (util_file_stamp(w.path.c_str(), &now)) continue;  // away for a moment, as when renamed into place
        if (!(now == w.loaded) && now == w.seen) changed = true;
        w.seen = now;
    }
    if (!changed) return 0;
    if (reload()) return 1;
    int cam_x, cam_y;
    camera_position(&cam_x, &cam_y);
    game_render(framebuffer, cam_x, cam_y);  // shown at once, also while paused
    return 0;
}

bool watch_on() { return !watched.empty(); }

void watch_end() { watched.clear(); }
