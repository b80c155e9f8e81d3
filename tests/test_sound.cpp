// SPDX-License-Identifier: Zlib
#include "fixture.h"
#include "loader.h"
#include "main.h"
#include "pause.h"
#include "sound.h"

#include <gtest/gtest.h>

#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

void put16(std::string &s, uint16_t v) { s.append(reinterpret_cast<const char *>(&v), 2); }
void put32(std::string &s, uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); }

// A mono 16-bit WAV at 44100 Hz holding one level for the given samples:
// easy to find again in the mixed output.
std::string wav_level(int16_t level, uint32_t samples) {
    std::string data;
    for (uint32_t i = 0; i < samples; i++) put16(data, uint16_t(level));
    std::string w = "RIFF";
    put32(w, uint32_t(36 + data.size()));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);  // PCM
    put16(w, 1);  // mono
    put32(w, 44100);
    put32(w, 44100 * 2);
    put16(w, 2);
    put16(w, 16);
    w += "data";
    put32(w, uint32_t(data.size()));
    return w + data;
}

// A PCM WAV with the given header fields and data bytes (all 0x80: silence
// at 8 bits).
std::string wav_with(uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits, size_t data_bytes) {
    std::string w = "RIFF";
    put32(w, uint32_t(36 + data_bytes));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);
    put16(w, channels);
    put32(w, rate);
    put32(w, rate * align);
    put16(w, align);
    put16(w, bits);
    w += "data";
    put32(w, uint32_t(data_bytes));
    return w + std::string(data_bytes, '\x80');
}

std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        headless_start();
        res_free_sound();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        sound_shutdown();
        res_free_sound();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("SDL_DISKAUDIOFILE");
    }
    // Sends the mixed output to a file, as a sound card would play it.
    std::string to_disk() {
        std::string path = testing::TempDir() + "zobrit-sound-" + std::to_string(getpid()) + ".raw";
        remove(path.c_str());
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        return path;
    }
};

// The first frame of the mixed stereo 16-bit output whose left sample is
// above (or, for a negative level, below) half the level; -1 when none is.
long first_frame_at(const std::string &raw, int level) {
    const auto *samples = reinterpret_cast<const int16_t *>(raw.data());
    const size_t frames = raw.size() / 4;
    for (size_t i = 0; i < frames; i++) {
        const int s = samples[2 * i];
        if (level > 0 ? s > level / 2 : s < level / 2) return long(i);
    }
    return -1;
}

// Frames the disk device has written so far: its own clock.
uint64_t device_frames(const std::string &raw) {
    struct stat st = {};
    return stat(raw.c_str(), &st) == 0 ? uint64_t(st.st_size) / 4 : 0;
}

// Waits until the device has written that many frames; false when it stops
// writing for ten seconds.
bool wait_for_frames(const std::string &raw, uint64_t frames) {
    uint64_t last = device_frames(raw);
    for (int idle = 0; idle < 2000;) {
        const uint64_t now = device_frames(raw);
        if (now >= frames) return true;
        idle = now == last ? idle + 1 : 0;
        last = now;
        SDL_Delay(5);
    }
    return false;
}

}  // namespace

TEST_F(Sound, AJumpAndASlashSoundWhenTheyHappenInTheWorld) {
    const std::string raw = to_disk();
    // Jump sounds high, the first swing low: told apart in the mix.
    load_pack(zip_archive({{"sfx/jump.wav", wav_level(12000, 2000), 8}, {"sfx/slash1.ogg", wav_level(-12000, 2000)}}));
    load_level({"....................", "....................", "....................", "....................",
                "....................", "....................", "....................", "....................",
                "####################", "####################"});
    ASSERT_EQ(sound_init(100), 0);
    auto hold = [](SDL_Scancode code, bool down) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    };
    // Each tick waits for the device to have played a sixtieth of a second
    // more, so ticks and sound share one clock, however busy the machine.
    const uint64_t start = device_frames(raw);
    uint64_t jumped = 0, slashed = 0;
    for (int tick = 0; tick < 90; tick++) {
        if (tick == 10) hold(SDL_SCANCODE_A, true);
        if (tick == 12) hold(SDL_SCANCODE_A, false);
        if (tick == 70) hold(SDL_SCANCODE_S, true);
        if (tick == 71) hold(SDL_SCANCODE_S, false);
        ASSERT_TRUE(wait_for_frames(raw, start + uint64_t(tick) * 735)) << "the device stopped at tick " << tick;
        if (tick == 10) jumped = device_frames(raw);
        if (tick == 70) slashed = device_frames(raw);
        ASSERT_EQ(frame_pass(), 0);
    }
    ASSERT_TRUE(wait_for_frames(raw, slashed + 44100 / 2)) << "the device stopped";
    sound_shutdown();
    const std::string out = read_all(raw);
    remove(raw.c_str());
    const long jump_at = first_frame_at(out, 12000), slash_at = first_frame_at(out, -12000);
    ASSERT_GE(jump_at, 0) << "no jump in " << out.size() << " bytes";
    ASSERT_GE(slash_at, 0) << "no slash";
    // Each sound starts in the first buffers mixed after its tick, so the two
    // lie 60 ticks (a second) apart, within a few buffers.
    EXPECT_GE(jump_at, long(jumped) - 2048);
    EXPECT_NEAR(double(slash_at - jump_at) / 44100, double(slashed - jumped) / 44100, 0.1);
    EXPECT_NEAR(double(slashed - jumped) / 44100, 1.0, 0.1);
}

TEST_F(Sound, AMutedGameOpensNoDevice) {
    const std::string raw = to_disk();
    load_pack(zip_archive({{"sfx/jump.wav", wav_level(12000, 2000)}}));
    EXPECT_EQ(sound_init(0), 1);
    EXPECT_FALSE(sound_on());
    sound_play("sfx/jump");
    sound_shutdown();
    std::ifstream written(raw);
    EXPECT_FALSE(written.good());
}

TEST_F(Sound, OneNamePlaysOnceATickAndMissingOnesAreSilence) {
    load_pack(zip_archive({{"sfx/hit.wav", wav_level(1000, 44100)}}));
    load_level({"....", "....", "####"});
    ASSERT_EQ(sound_init(80), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(frame_pass(), 0);  // the device's own events are known ones
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    sound_tick();
    sound_play("sfx/hit");
    sound_play("sfx/hit");  // two enemies hit in the same tick
    sound_play("sfx/nothing-by-this-name");
    EXPECT_EQ(Mix_Playing(-1), 1);
    sound_tick();
    sound_play("sfx/hit");
    EXPECT_EQ(Mix_Playing(-1), 2);
}

TEST_F(Sound, ALaterPackOverridesAndADamagedSoundIsSkippedWithItsLine) {
    testing::internal::CaptureStderr();
    load_pack(zip_archive({{"sfx/hit.wav", wav_level(1000, 100)}, {"sfx/hurt.wav", wav_level(1000, 100)}}));
    std::string fast = wav_level(1000, 100);
    fast.replace(24, 4, std::string("\x22\xaa\xff\x00", 4));  // 16.7 million samples a second
    load_pack(zip_archive({{"sfx/hit.wav", wav_level(2000, 300)},
                           {"sfx/bad.wav", "RIFF, but not really"},
                           {"sfx/fast.wav", fast},
                           {"sfx/song.ogg", "MThd\0\0\0\6 a tune for another decoder"},
                           {"sfx/opus.ogg", "OggS\0\2 no vorbis header in this page"},
                           {"sfx/align.wav", wav_with(2, 8000, 0, 16, 64)},
                           {"sfx/bits.wav", wav_with(1, 8000, 1, 7, 64)},
                           {"sfx/nodata.wav", wav_with(1, 8000, 1, 8, 0).substr(0, 36) + "LIST" + std::string(4, '\0')},
                           // 250,000 frames at 1000 Hz decode to 44 MB for the
                           // device: one fits the effects' budget, two do not.
                           {"sfx/long1.wav", wav_with(1, 1000, 1, 8, 250000)},
                           {"sfx/long2.wav", wav_with(1, 1000, 1, 8, 250000)},
                           {"sfx/huge.wav", wav_with(1, 1000, 1, 8, 400000)}}));
    const std::string loading = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loading, "warn: name collision: sfx/hit\n");
    EXPECT_EQ(res_get_sound("sfx/hit").size, wav_level(2000, 300).size());
    testing::internal::CaptureStderr();
    ASSERT_EQ(sound_init(80), 0);
    const std::string decoding = testing::internal::GetCapturedStderr();
    EXPECT_EQ(decoding,
              "error: sound sfx/align: block alignment does not match the channels and sample size\n"
              "error: sound sfx/bad: not a WAV or Ogg Vorbis sound\n"
              "error: sound sfx/bits: samples of a size the game does not play\n"
              "error: sound sfx/fast: channels or sample rate out of range\n"
              "error: sound sfx/huge: decoded effects pass the budget of 64 MiB\n"
              "error: sound sfx/long2: decoded effects pass the budget of 64 MiB\n"
              "error: sound sfx/nodata: no data chunk\n"
              "error: sound sfx/opus: not Ogg Vorbis\n"
              "error: sound sfx/song: not a WAV or Ogg Vorbis sound\n");
    for (const char *skipped : {"sfx/align", "sfx/bad", "sfx/bits", "sfx/fast", "sfx/huge", "sfx/long2", "sfx/nodata", "sfx/opus",
                                "sfx/song"}) {
        sound_play(skipped);  // silence
        EXPECT_EQ(Mix_Playing(-1), 0) << skipped;
    }
    sound_play("sfx/hurt");
    EXPECT_EQ(Mix_Playing(-1), 1);
}

TEST_F(Sound, EffectsWhoseHeadersUnderclaimStillKeepToTheBudget) {
    // One of the game's own tunes (about 5.7 s, 1 MB for the device) as an
    // effect, ending in a page header that claims 441 frames: the header
    // says 0.01 s, the stream holds the whole tune.
    std::string tune = read_all(ZOBRIT_SOURCE_DIR "/assets/sound/music/caves.ogg");
    ASSERT_GT(tune.size(), 1000u);
    std::string claim = std::string("OggS\0\4", 6);
    put32(claim, 441), put32(claim, 0);  // granule position
    claim += std::string(13, '\0');
    std::vector<zip_member> members;
    for (int i = 0; i < 80; i++) {
        char name[32];
        snprintf(name, sizeof name, "sfx/long%02d.ogg", i);
        members.push_back({name, tune + claim});
    }
    load_pack(zip_archive(members));
    ASSERT_EQ(sound_check("sfx/long00", members[0].data.data(), members[0].data.size()), nullptr);
    testing::internal::CaptureStderr();
    ASSERT_EQ(sound_init(80), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LE(sound_decoded_bytes(), uint64_t(64) << 20);
    EXPECT_GT(sound_decoded_bytes(), uint64_t(60) << 20);  // the tunes did decode until the budget ran out
    EXPECT_NE(err.find("error: sound sfx/long"), std::string::npos) << err;
    EXPECT_NE(err.find(": decoded effects pass the budget of 64 MiB\n"), std::string::npos) << err;
}

TEST_F(Sound, WithoutADeviceTheGamePlaysInSilence) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    load_pack(zip_archive({{"sfx/jump.wav", wav_level(1000, 100)}, {"music/untitled.wav", wav_level(1000, 100)}}));
    load_level({"....", "....", "####"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(sound_init(80), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("warn: no sound: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    sound_music_start("untitled");
    sound_play("sfx/jump");
    for (int i = 0; i < 10; i++) ASSERT_EQ(frame_pass(), 0);
}

TEST_F(Sound, EachLevelPlaysItsOwnMusicAndALevelWithoutIsSilent) {
    load_pack(zip_archive({{"music/untitled.wav", wav_level(1000, 44100)}}));
    ASSERT_EQ(sound_init(80), 0);
    sound_music_start("untitled");
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    sound_music_fade_out();
    EXPECT_EQ(Mix_FadingMusic(), MIX_FADING_OUT);
    sound_music_start("caves");  // no music of its own
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    sound_music_start("untitled");
    EXPECT_EQ(Mix_PlayingMusic(), 1);
}

TEST_F(Sound, TheMusicIsDuckedWhilePausedAndComesBack) {
    load_pack(zip_archive({{"music/untitled.wav", wav_level(1000, 44100)}}));
    ASSERT_EQ(sound_init(80), 0);
    const int full = 80 * MIX_MAX_VOLUME / 100;
    EXPECT_EQ(Mix_VolumeMusic(-1), full);
    pause_set(true);
    EXPECT_EQ(Mix_VolumeMusic(-1), full * MUSIC_DUCK_PERCENT / 100);
    pause_set(false);
    EXPECT_EQ(Mix_VolumeMusic(-1), full);
    // Paused before the device opens (it opens with the second picture):
    // the music starts ducked all the same.
    sound_shutdown();
    pause_set(true);
    ASSERT_EQ(sound_init(80), 0);
    EXPECT_EQ(Mix_VolumeMusic(-1), full * MUSIC_DUCK_PERCENT / 100);
    pause_set(false);
    EXPECT_EQ(Mix_VolumeMusic(-1), full);
}

TEST_F(Sound, ALevelsTunePlaysOnPastItsEnd) {
    const std::string raw = to_disk();
    load_pack(zip_archive({{"music/untitled.wav", wav_level(8000, 4410)}}));  // a tenth of a second
    ASSERT_EQ(sound_init(100), 0);
    const uint64_t start = device_frames(raw);
    sound_music_start("untitled");
    // Eight times its length later it is still playing, and can be heard.
    ASSERT_TRUE(wait_for_frames(raw, start + 44100 * 8 / 10 + 4096)) << "the device stopped";
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    sound_shutdown();
    const std::string out = read_all(raw);
    remove(raw.c_str());
    const auto *samples = reinterpret_cast<const int16_t *>(out.data());
    int loudest = 0;
    for (uint64_t i = start + 44100 * 6 / 10; i < start + 44100 * 7 / 10 && i < out.size() / 4; i++)
        loudest = std::max(loudest, std::abs(int(samples[2 * i])));
    EXPECT_GT(loudest, 4000) << "silence where the tune's sixth loop plays";
}

TEST_F(Sound, TheGameFadesItsSoundOutRatherThanCuttingIt) {
    const std::string raw = to_disk();
    load_pack(zip_archive({{"sfx/hit.wav", wav_level(12000, 44100)}}));  // a second of one level
    ASSERT_EQ(sound_init(100), 0);
    const uint64_t start = device_frames(raw);
    sound_play("sfx/hit");
    ASSERT_TRUE(wait_for_frames(raw, start + 44100 * 15 / 100)) << "the device stopped";  // well into the effect
    sound_fade_to_silence();
    sound_shutdown();
    const std::string out = read_all(raw);
    remove(raw.c_str());
    ASSERT_GE(first_frame_at(out, 12000), 0) << "the effect never played";
    // The last 20 ms the device played are silent: the effect faded out.
    const auto *samples = reinterpret_cast<const int16_t *>(out.data());
    const size_t frames = out.size() / 4, last = 44100 / 50;
    ASSERT_GT(frames, last);
    int loudest = 0;
    for (size_t i = frames - last; i < frames; i++) loudest = std::max(loudest, std::abs(int(samples[2 * i])));
    EXPECT_LT(loudest, 600) << "the sound was cut at " << loudest;
}

namespace {

// A sound of the default pack as the device plays it: stereo 16-bit at
// 44100 Hz, the left channel.
std::vector<int> decoded(const char *name) {
    const blob b = res_get_sound(name);
    if (!b.data) return {};
    Mix_Chunk *chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(b.data, int(b.size)), 1);
    if (!chunk) return {};
    std::vector<int> left(chunk->alen / 4);
    const auto *s = reinterpret_cast<const int16_t *>(chunk->abuf);
    for (size_t i = 0; i < left.size(); i++) left[i] = s[2 * i];
    Mix_FreeChunk(chunk);
    return left;
}

const char *const TUNES[] = {"music/untitled", "music/caves", "music/tower", "music/peak",
                             "music/dunes", "music/foundry", "music/end"};

}  // namespace

TEST_F(Sound, EveryTunesEndMeetsItsStartWithoutASeam) {
    ASSERT_EQ(loadResources(ZOBRIT_BUILD_DIR "/assets.res"), 0);
    ASSERT_EQ(sound_init(80), 0);
    for (const char *tune : TUNES) {
        const std::vector<int> x = decoded(tune);
        ASSERT_GT(x.size(), 44100u) << tune;
        // The step from the last sample to the first is no larger than the
        // tune's own steps, 99 in 100 of them.
        std::vector<int> steps;
        for (size_t i = 1; i < x.size(); i++) steps.push_back(std::abs(x[i] - x[i - 1]));
        std::nth_element(steps.begin(), steps.begin() + long(steps.size() * 99 / 100), steps.end());
        const int typical = steps[steps.size() * 99 / 100];
        EXPECT_LE(std::abs(x.front() - x.back()), typical) << tune;
    }
}

TEST_F(Sound, TheWorstOverlapDoesNotClipAtFullVolume) {
    // A kill, a hit and the heaviest swing, each starting on a tick 0 to 3
    // ticks after the others, over the loudest moment of every tune in
    // either phase, at volume 100.
    ASSERT_EQ(loadResources(ZOBRIT_BUILD_DIR "/assets.res"), 0);
    ASSERT_EQ(sound_init(100), 0);
    const std::vector<int> effects[] = {decoded("sfx/enemy-die"), decoded("sfx/hit"), decoded("sfx/slash3")};
    size_t longest = 0;
    for (const auto &e : effects) {
        ASSERT_FALSE(e.empty());
        longest = std::max(longest, e.size());
    }
    const size_t tick = 44100 / 60, n = longest + 3 * tick;
    int worst = 0;
    for (const char *tune : TUNES) {
        const std::vector<int> music = decoded(tune);
        ASSERT_GT(music.size(), n) << tune;
        const size_t peak = size_t(std::max_element(music.begin(), music.end(), [](int a, int b) {
                                       return std::abs(a) < std::abs(b);
                                   }) - music.begin());
        const size_t from = std::min(music.size() - n, peak > n / 2 ? peak - n / 2 : 0);
        for (int offsets = 0; offsets < 64; offsets++) {
            for (int phase : {1, -1}) {
                std::vector<long> sum(n);
                for (size_t i = 0; i < n; i++) sum[i] = phase * music[from + i];
                for (int e = 0; e < 3; e++) {
                    const size_t start = size_t((offsets >> (2 * e)) & 3) * tick;
                    for (size_t i = 0; i < effects[e].size(); i++) sum[start + i] += effects[e][i];
                }
                for (long v : sum) worst = std::max(worst, int(std::labs(v)));
            }
        }
    }
    EXPECT_LT(worst, 32767) << "the worst overlap reaches " << worst;
}

TEST_F(Sound, TheEffectsAPlayerMustHearStandAboveEveryTune) {
    ASSERT_EQ(loadResources(ZOBRIT_BUILD_DIR "/assets.res"), 0);
    ASSERT_EQ(sound_init(80), 0);
    auto rms = [](const std::vector<int> &x) {
        double sum = 0;
        for (int v : x) sum += double(v) * v;
        return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
    };
    double loudest_tune = 0;
    for (const char *tune : TUNES) loudest_tune = std::max(loudest_tune, rms(decoded(tune)));
    ASSERT_GT(loudest_tune, 0);
    for (const char *effect : {"sfx/shoot", "sfx/slash1", "sfx/slash2", "sfx/slash3", "sfx/hit", "sfx/hurt"}) {
        const double db = 20 * std::log10(rms(decoded(effect)) / loudest_tune);
        EXPECT_GE(db, 6.0) << effect << " is " << db << " dB over the loudest tune";
    }
}


TEST_F(Sound, AWavThatDeclaresMoreDataThanItHoldsIsNamedAndPlaysWhatItHolds) {
    std::string effect = wav_level(12000, 2000), tune = wav_level(1000, 2000);
    const uint32_t gigabyte = uint32_t(1) << 30, all = 0xFFFFFFFFu;
    effect.replace(40, 4, std::string(reinterpret_cast<const char *>(&gigabyte), 4));
    tune.replace(40, 4, std::string(reinterpret_cast<const char *>(&all), 4));
    load_pack(zip_archive({{"sfx/jump.wav", effect}, {"music/untitled.wav", tune}}));
    testing::internal::CaptureStderr();
    ASSERT_EQ(sound_init(80), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warn: sound music/untitled: its data chunk declares 4294967295 bytes but holds 4000: only those play\n"
              "warn: sound sfx/jump: its data chunk declares 1073741824 bytes but holds 4000: only those play\n");
    sound_play("sfx/jump");
    EXPECT_EQ(Mix_Playing(-1), 1);
}

TEST_F(Sound, MusicAndEffectsHaveVolumesOfTheirOwn) {
    load_pack(zip_archive({{"sfx/jump.wav", wav_level(1000, 100)}, {"music/untitled.wav", wav_level(1000, 44100)}}));
    const struct {
        int effects, music;
        bool on;
    } cases[] = {{80, -1, true}, {80, 20, true}, {0, 50, true}, {30, 0, true}, {0, 0, false}, {0, -1, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(sound_init(c.effects, c.music), c.on ? 0 : 1) << c.effects << " " << c.music;
        EXPECT_EQ(sound_on(), c.on);
        if (!c.on) continue;
        EXPECT_EQ(Mix_Volume(-1, -1), c.effects * MIX_MAX_VOLUME / 100) << c.effects << " " << c.music;
        EXPECT_EQ(Mix_VolumeMusic(-1), (c.music < 0 ? c.effects : c.music) * MIX_MAX_VOLUME / 100)
            << c.effects << " " << c.music;
        sound_shutdown();
    }
}
