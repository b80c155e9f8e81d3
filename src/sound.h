// SPDX-License-Identifier: Zlib
// Sound effects and level music through SDL_mixer, from the packs' sounds
// table. Every call is safe without an audio device: it is then silence.
#pragma once

#include <cstdint>

constexpr int DEFAULT_VOLUME = 80;  // percent
// Mixing channels: effects that start while all are busy are dropped.
constexpr int SOUND_CHANNELS = 16;
// Distinct effects remembered per tick, so that one name plays once a tick.
constexpr unsigned MAX_SOUNDS_PER_TICK = 32;
// Music fades with the picture: 17 fade steps of a tick.
constexpr int MUSIC_FADE_MS = 17 * 1000 / 60;

// Opens the audio device at the given volume (0 to 100; 0 opens none) and
// decodes the effects of the sounds table; a sound that cannot be decoded
// is dropped with an error line. 0 with sound, 1 silent (with a warn line
// when a device was wanted but cannot be opened). The music may have a
// volume of its own (-1: the same); the device opens when either is above 0.
int sound_init(int volume, int music_volume = -1);

// Why the game would skip the sound of this name and bytes (not WAV or Ogg
// Vorbis, a header out of range, an effect too long to decode), or null
// when it would try to play it.
const char *sound_check(const char *name, const void *data, uint64_t size);

// Whether a WAV's data chunk declares more bytes than the file holds: only
// those it holds play. *declared and *held are then the two counts.
bool sound_cut_short(const void *data, uint64_t size, uint64_t *declared, uint64_t *held);

// Whether a device is open and sounds play.
bool sound_on();

// The bytes the decoded effects hold (0 without a device); they never pass
// the effects' budget of 64 MiB, whatever the sounds' headers claim.
uint64_t sound_decoded_bytes();

// Starts the effect of that name ("sfx/jump") unless it already started in
// this tick; a missing effect is silence.
void sound_play(const char *name);

// Marks the start of a tick: the effects may play again.
void sound_tick();

// Plays "music/LEVEL" looped, fading in; a level without music is silent.
void sound_music_start(const char *level);
// Fades the music out with the picture.
void sound_music_fade_out();

// While paused or unfocused the music plays on at this part of its volume.
constexpr int MUSIC_DUCK_PERCENT = 25;
// At the end of the game every sound fades out over this long, rather
// than being cut as the window closes.
constexpr int SHUTDOWN_FADE_MS = 120;

// Lowers the music (the game is paused) or brings it back.
void sound_duck(bool duck);

// Fades every effect and the music to silence and waits until the device
// has played the fade; nothing without a device.
void sound_fade_to_silence();

// When the packs are read again: sound_forget stops every sound and lets go
// of all that came from the sounds table; sound_relearn decodes the effects
// of the table as it is now. The device stays open between them.
void sound_forget();
void sound_relearn();

// Stops everything, frees the decoded sounds and closes the device.
void sound_shutdown();
