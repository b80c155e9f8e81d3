// SPDX-License-Identifier: Zlib
// Effects are decoded once when the device opens; music streams from the
// pack's bytes, which the sounds table keeps until it is emptied.
#include "sound.h"

#include "loader.h"
#include "platform.h"
#include "util.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char MUSIC_PREFIX[] = "music/";
constexpr int DEVICE_BUFFER_FRAMES = 1024;
constexpr int DEVICE_BUFFER_MS = DEVICE_BUFFER_FRAMES * 1000 / 44100 + 1;

// SDL_mixer is opened when sound starts, not linked: its decoders pull in
// some sixty libraries, which would more than double the time to the first
// picture, and a muted game never needs them.
struct mixer_api {
    int (*Init)(int flags);
    void (*Quit)();
    int (*OpenAudio)(int frequency, Uint16 format, int channels, int chunk_size);
    void (*CloseAudio)();
    int (*AllocateChannels)(int channels);
    int (*Volume)(int channel, int volume);
    int (*VolumeMusic)(int volume);
    Mix_Chunk *(*LoadWAV_RW)(SDL_RWops *src, int free_src);
    void (*FreeChunk)(Mix_Chunk *chunk);
    int (*PlayChannelTimed)(int channel, Mix_Chunk *chunk, int loops, int ticks);
    int (*HaltChannel)(int channel);
    Mix_Music *(*LoadMUSType_RW)(SDL_RWops *src, Mix_MusicType type, int free_src);
    void (*FreeMusic)(Mix_Music *music);
    int (*FadeInMusic)(Mix_Music *music, int loops, int ms);
    int (*FadeOutMusic)(int ms);
    int (*HaltMusic)();
    int (*FadeOutChannel)(int channel, int ms);
};

bool mixer_ready;
mixer_api mix;

// Finds every function of the library; false (with SDL's error) when any
// is missing.
bool mixer_open() {
    struct {
        void **slot;
        const char *name;
    } functions[] = {
        {reinterpret_cast<void **>(&mix.Init), "Mix_Init"},
        {reinterpret_cast<void **>(&mix.Quit), "Mix_Quit"},
        {reinterpret_cast<void **>(&mix.OpenAudio), "Mix_OpenAudio"},
        {reinterpret_cast<void **>(&mix.CloseAudio), "Mix_CloseAudio"},
        {reinterpret_cast<void **>(&mix.AllocateChannels), "Mix_AllocateChannels"},
        {reinterpret_cast<void **>(&mix.Volume), "Mix_Volume"},
        {reinterpret_cast<void **>(&mix.VolumeMusic), "Mix_VolumeMusic"},
        {reinterpret_cast<void **>(&mix.LoadWAV_RW), "Mix_LoadWAV_RW"},
        {reinterpret_cast<void **>(&mix.FreeChunk), "Mix_FreeChunk"},
        {reinterpret_cast<void **>(&mix.PlayChannelTimed), "Mix_PlayChannelTimed"},
        {reinterpret_cast<void **>(&mix.HaltChannel), "Mix_HaltChannel"},
        {reinterpret_cast<void **>(&mix.LoadMUSType_RW), "Mix_LoadMUSType_RW"},
        {reinterpret_cast<void **>(&mix.FreeMusic), "Mix_FreeMusic"},
        {reinterpret_cast<void **>(&mix.FadeInMusic), "Mix_FadeInMusic"},
        {reinterpret_cast<void **>(&mix.FadeOutMusic), "Mix_FadeOutMusic"},
        {reinterpret_cast<void **>(&mix.HaltMusic), "Mix_HaltMusic"},
        {reinterpret_cast<void **>(&mix.FadeOutChannel), "Mix_FadeOutChannel"},
    };
    for (const auto &f : functions) {
        *f.slot = platform_mixer_function(f.name);
        if (!*f.slot) {
            platform_mixer_close();
            return false;
        }
    }
    mixer_ready = true;
    return true;
}

bool device_open;
int music_level;  // the mixer's music volume when not ducked
bool ducked;
// The decoded effect of each entry of the sounds table, by index; null for
// music and for sounds that could not be decoded.
Mix_Chunk **chunks;
uint64_t chunk_count;
uint64_t decoded_bytes;  // what the decoded effects hold, never past MAX_EFFECT_BYTES
uint64_t played_this_tick[MAX_SOUNDS_PER_TICK];
unsigned played_count;
Mix_Music *music;

// The index of a name in the sorted sounds table, or -1.
int64_t sound_index(const char *name) {
    uint64_t low = 0, high = sounds.count;
    while (low < high) {
        const uint64_t mid = low + (high - low) / 2;
        const int order = strcmp(sounds.entries[mid].name, name);
        if (order == 0) return int64_t(mid);
        if (order < 0) low = mid + 1;
        else high = mid;
    }
    return -1;
}

bool is_music(const char *name) { return strncmp(name, MUSIC_PREFIX, sizeof MUSIC_PREFIX - 1) == 0; }

// The formats packs may carry, told by their first bytes; the mixer would
// try every decoder it has on anything else.
enum sound_format { SOUND_UNKNOWN, SOUND_WAV, SOUND_OGG };

// What a sound's header says: its format and, for sizing the decoded
// effect, how many sample frames it holds at what rate (an upper bound for
// compressed WAV, the last page's position for Ogg).
struct sound_info {
    sound_format format;
    uint64_t frames;
    uint32_t rate;
    uint64_t declared, held;  // a WAV's data bytes: as its chunk says, as the file has
};

uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Channel counts and rates a real sound has; far outside them SDL's rate
// converter is asked for absurd buffers.
bool plausible(unsigned channels, uint32_t rate) { return channels >= 1 && channels <= 8 && rate >= 1000 && rate <= 384000; }

// Effects are decoded for the device: this many frames a second of two
// 16-bit samples. Their decoded bytes together have a budget of their own.
constexpr uint64_t DEVICE_RATE = 44100, DEVICE_FRAME_BYTES = 4;
constexpr uint64_t MAX_EFFECT_BYTES = uint64_t(64) << 20;

uint64_t device_bytes(const sound_info &info) {
    if (info.frames > (uint64_t(1) << 40)) return UINT64_MAX;
    return (info.frames * DEVICE_RATE / info.rate + 1) * DEVICE_FRAME_BYTES;
}

// WAV encodings SDL decodes: PCM, IEEE float, A-law and mu-law hold whole
// samples in a block of one frame; the ADPCMs pack 4-bit samples in larger
// blocks, each at most two samples a byte plus a couple in the header.
enum { WAV_PCM = 1, WAV_MS_ADPCM = 2, WAV_FLOAT = 3, WAV_ALAW = 6, WAV_MULAW = 7, WAV_IMA_ADPCM = 0x11,
       WAV_EXTENSIBLE = 0xFFFE };

sound_info wav_info(const unsigned char *p, uint64_t size, const char **why) {
    const unsigned char *fmt = nullptr;
    for (uint64_t at = 12; at + 8 <= size;) {
        const uint64_t length = le32(p + at + 4);
        if (memcmp(p + at, "fmt ", 4) == 0) {
            if (length < 16 || at + 8 + 16 > size) break;
            fmt = p + at + 8;
            const unsigned channels = le16(fmt + 2);
            if (!plausible(channels, le32(fmt + 4))) {
                *why = "channels or sample rate out of range";
                return {};
            }
        } else if (memcmp(p + at, "data", 4) == 0 && fmt) {
            const unsigned tag = le16(fmt), channels = le16(fmt + 2), align = le16(fmt + 12), bits = le16(fmt + 14);
            const uint64_t bytes = std::min<uint64_t>(length, size - at - 8);
            uint64_t frames;
            if (tag == WAV_PCM || tag == WAV_FLOAT || tag == WAV_ALAW || tag == WAV_MULAW || tag == WAV_EXTENSIBLE) {
                const bool whole_bytes = bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
                if (!whole_bytes) {
                    *why = "samples of a size the game does not play";
                    return {};
                }
                if (align != channels * (bits / 8)) {
                    *why = "block alignment does not match the channels and sample size";
                    return {};
                }
                frames = bytes / align;
            } else if (tag == WAV_MS_ADPCM || tag == WAV_IMA_ADPCM) {
                if (align < 4 * channels) {
                    *why = "block alignment too small for its channels";
                    return {};
                }
                frames = (bytes / align + 1) * (2 * uint64_t(align) / channels + 2);
            } else {
                *why = "a WAV encoding the game does not play";
                return {};
            }
            return {SOUND_WAV, frames, le32(fmt + 4), length, bytes};
        }
        at += 8 + length + (length & 1);
    }
    *why = fmt ? "no data chunk" : "no format chunk";
    return {};
}

sound_info ogg_info(const unsigned char *p, uint64_t size, const char **why) {
    // The Vorbis identification header sits in the first page.
    static constexpr unsigned char id[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    const uint64_t window = size < 512 ? size : 512;
    for (uint64_t at = 0; at + sizeof id + 9 <= window; at++) {
        if (memcmp(p + at, id, sizeof id) != 0) continue;
        const uint32_t rate = le32(p + at + 12);
        if (!plausible(p[at + 11], rate)) {
            *why = "channels or sample rate out of range";
            return {};
        }
        // The last page's granule position counts the stream's frames.
        uint64_t frames = 0;
        for (uint64_t page = size >= 27 ? size - 27 : 0;; page--) {
            if (memcmp(p + page, "OggS", 4) == 0) {
                frames = uint64_t(le32(p + page + 6)) | uint64_t(le32(p + page + 10)) << 32;
                break;
            }
            if (page == 0) break;
        }
        return {SOUND_OGG, frames, rate, 0, 0};
    }
    *why = "not Ogg Vorbis";
    return {};
}

// The header of a sound with a plausible channel count and rate, or
// SOUND_UNKNOWN with the reason in why.
sound_info sound_sniff(const void *data, uint64_t size, const char **why) {
    const auto *p = static_cast<const unsigned char *>(data);
    if (size >= 36 && memcmp(p, "RIFF", 4) == 0 && memcmp(p + 8, "WAVE", 4) == 0) return wav_info(p, size, why);
    if (size >= 4 && memcmp(p, "OggS", 4) == 0) return ogg_info(p, size, why);
    *why = "not a WAV or Ogg Vorbis sound";
    return {};
}

void music_stop() {
    if (!music) return;
    mix.HaltMusic();  // halts a fade at once, so freeing never waits for it
    mix.FreeMusic(music);
    music = nullptr;
}

// Names a sound that plays only part of what it declares.
void say_if_cut_short(const sound_info &info, const char *name, warn_limit *cut) {
    if (info.declared <= info.held || !util_warn_allowed(cut)) return;
    util_say("warn: sound %s: its data chunk declares %llu bytes but holds %llu: only those play\n",
             util_printable(name).text, (unsigned long long)info.declared, (unsigned long long)info.held);
}

void over_budget(warn_limit *skipped, const char *name) {
    if (util_warn_allowed(skipped))
        util_say("error: sound %s: decoded effects pass the budget of %llu MiB\n", util_printable(name).text,
                (unsigned long long)(MAX_EFFECT_BYTES >> 20));
}

// Decodes the effects of the sounds table, one chunk a sound at the
// sound's index (none for music or for what cannot be decoded). 1 when out
// of memory.
int decode_effects() {
    chunk_count = sounds.count;
    chunks = static_cast<Mix_Chunk **>(calloc(chunk_count ? chunk_count : 1, sizeof(Mix_Chunk *)));
    if (!chunks) {
        perror("malloc");
        return 1;
    }
    uint64_t &decoded = decoded_bytes;
    decoded = 0;
    warn_limit skipped = {};  // the first few skipped effects are named, the rest counted
    warn_limit cut = {};
    for (uint64_t i = 0; i < chunk_count; i++) {
        const res_entry &e = sounds.entries[i];
        const char *why = nullptr;
        const sound_info info = sound_sniff(e.data, e.size, &why);
        say_if_cut_short(info, e.name, &cut);
        if (is_music(e.name)) continue;  // a tune's decoder is opened when its level starts
        if (info.format == SOUND_UNKNOWN) {
            if (util_warn_allowed(&skipped)) util_say("error: sound %s: %s\n", util_printable(e.name).text, why);
            continue;
        }
        // decoded never passes the budget, so the room left cannot wrap.
        const uint64_t room = MAX_EFFECT_BYTES - decoded;
        const uint64_t bytes = device_bytes(info);
        if (bytes > room) {
            over_budget(&skipped, e.name);
            continue;
        }
        SDL_RWops *rw = SDL_RWFromConstMem(e.data, int(e.size));
        chunks[i] = rw ? mix.LoadWAV_RW(rw, 1) : nullptr;
        if (!chunks[i]) {
            if (util_warn_allowed(&skipped))
                util_say("error: sound %s: %s\n", util_printable(e.name).text, SDL_GetError());
            continue;
        }
        // The header's count may undersell the stream: what was made counts,
        // and an effect that made more than the room left is let go.
        const uint64_t made = std::max<uint64_t>(bytes, chunks[i]->alen);
        if (made > room) {
            mix.FreeChunk(chunks[i]);
            chunks[i] = nullptr;
            over_budget(&skipped, e.name);
            continue;
        }
        decoded += made;
    }
    util_warn_end(&skipped, "sound");
    util_warn_end(&cut, "sounds cut short");
    return 0;
}

void free_effects() {
    for (uint64_t i = 0; i < chunk_count; i++)
        if (chunks && chunks[i]) mix.FreeChunk(chunks[i]);
    free(chunks);
    chunks = nullptr;
    chunk_count = 0;
    played_count = 0;
}

}  // namespace

int sound_init(int volume, int music_volume) {
    if (device_open) sound_shutdown();  // started again: from a clean state
    if (music_volume < 0) music_volume = volume;
    if (volume <= 0 && music_volume <= 0) return 1;
    if (!mixer_ready && !mixer_open()) {
        util_say("warn: no sound: %s\n", SDL_GetError());
        return 1;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        util_say("warn: no sound: %s\n", SDL_GetError());
        return 1;
    }
    mix.Init(MIX_INIT_OGG);
    if (mix.OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, DEVICE_BUFFER_FRAMES) != 0) {
        util_say("warn: no sound: %s\n", SDL_GetError());
        mix.Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 1;
    }
    device_open = true;
    mix.AllocateChannels(SOUND_CHANNELS);
    const auto mixer_level = [](int percent) { return (percent > 100 ? 100 : percent < 0 ? 0 : percent) * MIX_MAX_VOLUME / 100; };
    mix.Volume(-1, mixer_level(volume));
    const int level = mixer_level(music_volume);
    music_level = level;
    mix.VolumeMusic(ducked ? level * MUSIC_DUCK_PERCENT / 100 : level);
    if (decode_effects()) {
        sound_shutdown();
        return 1;
    }
    return 0;
}

bool sound_on() { return device_open; }

uint64_t sound_decoded_bytes() { return device_open ? decoded_bytes : 0; }

const char *sound_check(const char *name, const void *data, uint64_t size) {
    const char *why = nullptr;
    const sound_info info = sound_sniff(data, size, &why);
    if (info.format == SOUND_UNKNOWN) return why;
    if (!is_music(name) && device_bytes(info) > MAX_EFFECT_BYTES)
        return "decoded, the effect would pass the budget of 64 MiB for effects";
    return nullptr;
}

bool sound_cut_short(const void *data, uint64_t size, uint64_t *declared, uint64_t *held) {
    const char *why = nullptr;
    const sound_info info = sound_sniff(data, size, &why);
    *declared = info.declared;
    *held = info.held;
    return info.declared > info.held;
}

void sound_play(const char *name) {
    if (!device_open) return;
    const int64_t index = sound_index(name);
    if (index < 0 || uint64_t(index) >= chunk_count || !chunks[index]) return;
    for (unsigned i = 0; i < played_count; i++)
        if (played_this_tick[i] == uint64_t(index)) return;
    if (played_count < MAX_SOUNDS_PER_TICK) played_this_tick[played_count++] = uint64_t(index);
    mix.PlayChannelTimed(-1, chunks[index], 0, -1);  // every channel busy: the effect is dropped
}

void sound_tick() { played_count = 0; }

void sound_music_start(const char *level) {
    if (!device_open) return;
    music_stop();
    char name[256];
    if (snprintf(name, sizeof name, "%s%s", MUSIC_PREFIX, level) >= int(sizeof name)) return;
    const blob bytes = res_get_sound(name);
    if (!bytes.data) return;
    const char *why = nullptr;
    const sound_format format = sound_sniff(bytes.data, bytes.size, &why).format;
    if (format == SOUND_UNKNOWN) {
        util_say("error: sound %s: %s\n", util_printable(name).text, why);
        return;
    }
    SDL_RWops *rw = SDL_RWFromConstMem(bytes.data, int(bytes.size));
    music = rw ? mix.LoadMUSType_RW(rw, format == SOUND_WAV ? MUS_WAV : MUS_OGG, 1) : nullptr;
    if (!music) {
        util_say("error: sound %s: %s\n", util_printable(name).text, SDL_GetError());
        return;
    }
    if (mix.FadeInMusic(music, -1, MUSIC_FADE_MS) != 0)
        util_say("warn: sound %s: %s\n", util_printable(name).text, SDL_GetError());
}

void sound_music_fade_out() {
    if (device_open && music) mix.FadeOutMusic(MUSIC_FADE_MS);
}

void sound_duck(bool duck) {
    ducked = duck;
    if (device_open) mix.VolumeMusic(duck ? music_level * MUSIC_DUCK_PERCENT / 100 : music_level);
}

void sound_fade_to_silence() {
    if (!device_open) return;
    mix.FadeOutChannel(-1, SHUTDOWN_FADE_MS);
    if (music) mix.FadeOutMusic(SHUTDOWN_FADE_MS);
    // The device plays ahead by a buffer; the fade must have reached it.
    if (platform_may_block()) SDL_Delay(SHUTDOWN_FADE_MS + DEVICE_BUFFER_MS);
}

void sound_shutdown() {
    if (device_open) {
        music_stop();
        mix.HaltChannel(-1);
        free_effects();
        mix.CloseAudio();
        mix.Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    device_open = false;
    ducked = false;
}

void sound_forget() {
    if (!device_open) return;
    music_stop();
    mix.HaltChannel(-1);
    free_effects();
}

void sound_relearn() {
    if (device_open && decode_effects()) sound_shutdown();
}
