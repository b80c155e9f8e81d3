#!/usr/bin/env python3
"""Makes the default pack's sounds: one effect for every event of the world
and a short looping tune for every level, all synthesised here from plain
waveforms, envelopes and noise.

Run from the repository root: python3 tools/make_sounds.py
Writes assets/sound/sfx/*.wav and assets/sound/music/*.ogg (the tunes go
through oggenc, from Debian's vorbis-tools, to keep the pack small)."""

import itertools
import math
import random
import struct
import subprocess
import tempfile
import wave
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "assets" / "sound"
RATE = 22050

# ------------------------------------------------------------ waveforms


def square(phase, duty=0.5):
    return 1.0 if phase % 1.0 < duty else -1.0


def triangle(phase):
    p = phase % 1.0
    return 4 * p - 1 if p < 0.5 else 3 - 4 * p


def saw(phase):
    return 2 * (phase % 1.0) - 1


def sine(phase):
    return math.sin(2 * math.pi * phase)


class Noise:
    """Noise held for a number of samples: lower hold, brighter hiss."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.value = 0.0
        self.count = 0

    def sample(self, hold):
        if self.count <= 0:
            self.value = self.rng.uniform(-1, 1)
            self.count = hold
        self.count -= 1
        return self.value


def sweep(duration, f0, f1, wave_fn, attack=0.005, volume=0.6, curve=1.0):
    """A tone sliding from f0 to f1 with a short attack and a falling tail."""
    n = int(duration * RATE)
    out, phase = [], 0.0
    for i in range(n):
        t = i / n
        f = f0 + (f1 - f0) * (t ** curve)
        phase += f / RATE
        env = min(1.0, i / (attack * RATE)) * (1 - t) ** 1.5
        out.append(volume * env * wave_fn(phase))
    return out


def noise_burst(duration, hold0, hold1, seed, volume=0.5):
    n = int(duration * RATE)
    noise = Noise(seed)
    out = []
    for i in range(n):
        t = i / n
        hold = max(1, int(hold0 + (hold1 - hold0) * t))
        out.append(volume * (1 - t) ** 2 * noise.sample(hold))
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


def then(*parts):
    out = []
    for p in parts:
        out += p
    return out


# ------------------------------------------------------------ effects

EFFECTS = {
    "jump": lambda: sweep(0.14, 260, 620, lambda p: square(p, 0.25), volume=0.35),
    "land": lambda: noise_burst(0.08, 6, 14, seed=1, volume=0.45),
    # The three swings of the combo rise in pitch, the last one heavier.
    "slash1": lambda: mix(noise_burst(0.10, 1, 3, seed=2, volume=0.35), sweep(0.08, 900, 500, saw, volume=0.12)),
    "slash2": lambda: mix(noise_burst(0.10, 1, 2, seed=3, volume=0.35), sweep(0.08, 1100, 600, saw, volume=0.12)),
    "slash3": lambda: mix(noise_burst(0.16, 1, 4, seed=4, volume=0.45), sweep(0.14, 700, 220, saw, volume=0.2)),
    "hit": lambda: mix(sweep(0.10, 420, 120, square, volume=0.3), noise_burst(0.06, 2, 6, seed=5, volume=0.3)),
    "hurt": lambda: then(sweep(0.07, 520, 380, lambda p: square(p, 0.5), volume=0.35),
                         sweep(0.12, 380, 160, lambda p: square(p, 0.5), volume=0.35)),
    "enemy-die": lambda: mix(noise_burst(0.35, 3, 30, seed=6, volume=0.45),
                             sweep(0.30, 300, 40, triangle, volume=0.4)),
    "shoot": lambda: sweep(0.09, 1400, 500, lambda p: square(p, 0.125), volume=0.22),
    "warp": lambda: mix(sweep(0.45, 200, 1600, sine, attack=0.05, volume=0.35, curve=2.0),
                        sweep(0.45, 300, 2400, triangle, attack=0.05, volume=0.15, curve=2.0)),
}

# ------------------------------------------------------------ tunes

NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def freq(name):
    """'C4', 'F#3', 'Bb2' to hertz; '.' is a rest (None)."""
    if name == ".":
        return None
    semis = NOTE[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semis, rest = semis + 1, rest[1:]
    elif rest.startswith("b"):
        semis, rest = semis - 1, rest[1:]
    midi = 12 * (int(rest) + 1) + semis
    return 440.0 * 2 ** ((midi - 69) / 12)


def voice(notes, step, wave_fn, volume, decay, total):
    """One line of notes, each a step long (a note followed by '-' is held)."""
    out = [0.0] * total
    tokens = notes.split()
    i = 0
    while i < len(tokens):
        f = freq(tokens[i])
        length = 1
        while i + length < len(tokens) and tokens[i + length] == "-":
            length += 1
        if f:
            start = int(i * step * RATE)
            n = int(length * step * RATE)
            phase = 0.0
            for k in range(n):
                if start + k >= total:
                    break
                phase += f / RATE
                env = min(1.0, k / 60) * math.exp(-decay * k / RATE) * min(1.0, (n - k) / 200)
                out[start + k] += volume * env * wave_fn(phase)
        i += length
    return out


def drums(pattern, step, total, seed):
    """'k' a kick, 's' a snare, 'h' a hat, '.' nothing."""
    out = [0.0] * total
    noise = Noise(seed)
    for i, c in enumerate(pattern.replace(" ", "")):
        start = int(i * step * RATE)
        if c == "k":
            hit = sweep(0.12, 140, 45, sine, attack=0.001, volume=0.5)
        elif c == "s":
            hit = [0.3 * (1 - k / 2600) ** 3 * noise.sample(1) for k in range(2600)]
        elif c == "h":
            hit = [0.12 * (1 - k / 700) ** 4 * noise.sample(1) for k in range(700)]
        else:
            continue
        for k, v in enumerate(hit):
            if start + k < total:
                out[start + k] += v
    return out


def tune(bpm, bars, lines):
    step = 60.0 / bpm / 4  # sixteenth notes
    total = int(bars * 16 * step * RATE)
    parts = [fn(step, total) for fn in lines]
    return [sum(p[i] for p in parts) for i in range(total)]


def repeat(phrase, times):
    return " ".join([phrase] * times)


TUNES = {
    # Meadow: a bright pentatonic square lead over a bouncing bass.
    "untitled": lambda: tune(132, 4, [
        lambda s, t: voice("E5 - G5 - A5 - G5 E5 D5 - C5 - D5 - E5 - "
                           "G5 - A5 - C6 - A5 G5 E5 - D5 - C5 - - - "
                           "E5 - G5 - A5 - G5 E5 D5 - C5 - D5 - E5 - "
                           "D5 - C5 - A4 - C5 D5 C5 - - - - - - -",
                           s, lambda p: square(p, 0.25), 0.16, 3.0, t),
        lambda s, t: voice(repeat("C3 . G3 . C3 . G3 . F2 . C3 . G2 . D3 .", 4), s, triangle, 0.35, 6.0, t),
        lambda s, t: drums(repeat("k.h.s.h.k.k.s.h.", 4), s, t, seed=11),
    ]),
    # Caves: slow minor arpeggios in a soft triangle, with drips.
    "caves": lambda: tune(84, 4, [
        lambda s, t: voice(repeat("A3 C4 E4 A4 E4 C4 ", 1) + "A3 C4 E4 A4 E4 C4 G3 B3 "
                           "F3 A3 C4 F4 C4 A3 F3 A3 C4 F4 C4 A3 E3 G#3 B3 E4 "
                           "A3 C4 E4 A4 E4 C4 A3 C4 E4 A4 E4 C4 G3 B3 D4 G4 "
                           "F3 A3 C4 F4 E3 G#3 B3 E4 A3 - - - - - - - ",
                           s, triangle, 0.28, 2.0, t),
        lambda s, t: voice("A2 - - - - - - - - - - - - - - - F2 - - - - - - - E2 - - - - - - - "
                           "A2 - - - - - - - G2 - - - - - - - F2 - - - E2 - - - A2 - - - - - - -",
                           s, sine, 0.35, 0.4, t),
        lambda s, t: voice(repeat(". . . . . . . . . . . E6 . . . . ", 4), s, sine, 0.10, 18.0, t),
    ]),
    # Tower: a driving minor riff in a saw, climbing.
    "tower": lambda: tune(150, 4, [
        lambda s, t: voice("D5 . D5 F5 . D5 G5 F5 D5 . C5 D5 . A4 C5 . "
                           "D5 . D5 F5 . D5 A5 G5 F5 . E5 F5 . D5 E5 . "
                           "F5 . F5 A5 . F5 Bb5 A5 G5 . F5 G5 . E5 F5 . "
                           "A5 . G5 F5 . E5 D5 - - - . . . . . .",
                           s, saw, 0.10, 4.0, t),
        lambda s, t: voice(repeat("D3 D3 . D3 D3 . D3 . ", 4) + repeat("Bb2 Bb2 . Bb2 C3 C3 . C3 ", 2)
                           + repeat("D3 D3 . D3 D3 . D3 . ", 2), s, lambda p: square(p, 0.5), 0.14, 8.0, t),
        lambda s, t: drums(repeat("k.hkk.h.k.hks.hs", 4), s, t, seed=13),
    ]),
    # Peak: airy, wide chords in sines and a slow bell melody.
    "peak": lambda: tune(96, 4, [
        lambda s, t: voice("B5 - - - A5 - F#5 - E5 - - - - - - - "
                           "D5 - - - E5 - F#5 - A5 - - - - - - - "
                           "B5 - - - D6 - B5 - A5 - F#5 - E5 - - - "
                           "F#5 - E5 - D5 - - - - - - - - - - -",
                           s, sine, 0.22, 1.2, t),
        lambda s, t: voice("D4 - - - - - - - - - - - - - - - B3 - - - - - - - - - - - - - - - "
                           "G3 - - - - - - - - - - - - - - - A3 - - - - - - - - - - - - - - -",
                           s, triangle, 0.18, 0.3, t),
        lambda s, t: voice("F#4 - - - - - - - - - - - - - - - D4 - - - - - - - - - - - - - - - "
                           "B3 - - - - - - - - - - - - - - - C#4 - - - - - - - - - - - - - - -",
                           s, triangle, 0.14, 0.3, t),
    ]),
    # Dunes: a winding Phrygian line over a hand drum and a drone.
    "dunes": lambda: tune(108, 4, [
        lambda s, t: voice("E5 - F5 - E5 D5 C5 - D5 - E5 - - - . . "
                           "G5 - F5 - E5 - F5 E5 D5 - C5 - B4 - - - "
                           "E5 - F5 - G#5 - A5 - G#5 F5 E5 - F5 - E5 - "
                           "D5 - C5 - B4 - C5 B4 A4 - - - - - . .",
                           s, lambda p: square(p, 0.375), 0.13, 2.5, t),
        lambda s, t: voice("E2 - - - - - - - - - - - - - - - " * 4, s, saw, 0.10, 0.2, t),
        lambda s, t: drums(repeat("k..hk.h.k..hs.h.", 4), s, t, seed=17),
    ]),
    # Foundry: a heavy low riff and the clang of the works.
    "foundry": lambda: tune(120, 4, [
        lambda s, t: voice(repeat("E2 E2 . E2 G2 . E2 . Bb2 . A2 . G2 . E2 . ", 3)
                           + "E2 E2 . E2 G2 . E2 . B2 - Bb2 - A2 - G2 -",
                           s, saw, 0.22, 5.0, t),
        lambda s, t: voice(repeat(". . . . . . . . . . . . E5 . . . ", 4), s, lambda p: square(p, 0.125), 0.08, 14.0, t),
        lambda s, t: drums(repeat("k.s.k.s.kks.k.s.", 4), s, t, seed=19),
    ]),
    # The end: the meadow's tune slowed to a lullaby in sines, over warm fifths.
    "end": lambda: tune(80, 4, [
        lambda s, t: voice("E5 - G5 - A5 - G5 - E5 - D5 - C5 - - - "
                           "D5 - E5 - G5 - E5 - D5 - - - - - - - "
                           "E5 - G5 - A5 - C6 - A5 - G5 - E5 - - - "
                           "D5 - C5 - D5 - E5 - C5 - - - - - - -",
                           s, sine, 0.24, 1.5, t),
        lambda s, t: voice("C3 - - - G3 - - - A2 - - - E3 - - - F2 - - - C3 - - - G2 - - - D3 - - - "
                           "C3 - - - G3 - - - A2 - - - E3 - - - F2 - - - G2 - - - C3 - - - - - - -",
                           s, triangle, 0.22, 0.8, t),
    ]),
}

# ------------------------------------------------------------ levels
# The mix, as RMS levels in dB below full scale, the way a player hears
# them at any volume: the tunes sit under every effect, and the effects a
# player must react to (the enemy's warning shot, the slashes, the hits)
# stand clearly above the music. Each sound is scaled to its level here;
# then all of them together are scaled down until the worst overlap the
# world can make (a kill, a hit and the heaviest slash at once over the
# loudest moment of a tune) stays under full scale at volume 100.
TUNE_DB = -22.0
EFFECT_DB = {
    "jump": -18.0, "land": -20.0, "slash1": -15.0, "slash2": -15.0, "slash3": -14.0, "hit": -15.0,
    "hurt": -15.0, "enemy-die": -16.0, "shoot": -15.0, "warp": -17.0,
}
WORST_OVERLAP = ("enemy-die", "hit", "slash3")
HEADROOM = 0.9  # the worst overlap's peak, as a part of full scale

# The tunes loop: a few milliseconds faded in and out at the loop point, so
# that the codec's edges cannot click where the end meets the start.
LOOP_FADE = 0.005


def rms_db(samples):
    return 20 * math.log10(max(1e-9, math.sqrt(sum(v * v for v in samples) / len(samples))))


def at_level(samples, db):
    gain = 10 ** ((db - rms_db(samples)) / 20)
    return [v * gain for v in samples]


# An effect's peaks are held to this far above its RMS level: the noise
# bursts of slashes and kills start at their loudest, and three of them on
# one tick would otherwise need the whole mix turned far down.
EFFECT_CREST_DB = 8.0


def crest_limited(samples, db):
    """Soft-limits peaks above db + EFFECT_CREST_DB (a tanh knee), then
    brings the RMS back to db."""
    ceiling = 10 ** ((db + EFFECT_CREST_DB) / 20)
    out = [ceiling * math.tanh(v / ceiling) for v in samples]
    return at_level(out, db)


def loop_faded(samples):
    n = int(LOOP_FADE * RATE)
    out = list(samples)
    for k in range(n):
        out[k] *= k / n
        out[-1 - k] *= k / n
    return out


def loudest_window(samples, n):
    """The n samples of the tune with the highest peak, as a list."""
    peak_at = max(range(len(samples)), key=lambda i: abs(samples[i]))
    start = max(0, min(len(samples) - n, peak_at - n // 2))
    return samples[start:start + n]


def worst_overlap_peak(effects, tunes):
    """The peak of the loudest effects over each tune's loudest moment: the
    effects start on world ticks, so each at 0 to 3 ticks after the others,
    and the music in either phase."""
    tick = RATE // 60
    parts = [effects[name] for name in WORST_OVERLAP]
    n = max(len(p) for p in parts) + 3 * tick
    worst = 0.0
    for tune in tunes.values():
        window = loudest_window(tune, n)
        for offsets in itertools.product(range(4), repeat=len(parts)):
            effects_sum = [0.0] * n
            for part, offset in zip(parts, offsets):
                for i, v in enumerate(part):
                    effects_sum[offset * tick + i] += v
            # The tune in either phase against the effects.
            worst = max(worst, max(abs(w + e) for w, e in zip(window, effects_sum)),
                        max(abs(w - e) for w, e in zip(window, effects_sum)))
    return worst


def made_sounds():
    """Every effect and tune at its level, scaled together for headroom."""
    effects = {name: crest_limited(at_level(make(), EFFECT_DB[name]), EFFECT_DB[name])
               for name, make in EFFECTS.items()}
    tunes = {name: loop_faded(at_level(make(), TUNE_DB)) for name, make in TUNES.items()}
    scale = min(1.0, HEADROOM / worst_overlap_peak(effects, tunes))
    for table in (effects, tunes):
        for name in table:
            table[name] = [v * scale for v in table[name]]
    return effects, tunes, scale


# ------------------------------------------------------------ output


def pcm16(samples):
    return b"".join(struct.pack("<h", int(round(max(-1, min(1, v)) * 32767))) for v in samples)


def write_wav(path, samples):
    path.parent.mkdir(parents=True, exist_ok=True)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm16(samples))


def write_ogg(path, samples):
    path.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        source = Path(tmp) / "tune.wav"
        write_wav(source, samples)
        # Fixed serial number: the same tune gives the same file.
        subprocess.run(["oggenc", "-Q", "-q", "0", "--serial", "1", "-o", str(path), str(source)], check=True)


def main():
    effects, tunes, scale = made_sounds()
    for name, samples in effects.items():
        write_wav(OUT / "sfx" / (name + ".wav"), samples)
    for name, samples in tunes.items():
        write_ogg(OUT / "music" / (name + ".ogg"), samples)
    # The mix as made: the table a change to any sound is checked against.
    print("all sounds scaled by %.2f for headroom" % scale)
    for name, samples in list(effects.items()) + list(tunes.items()):
        print("%-10s %6.1f dB RMS, peak %6.1f dB" % (name, rms_db(samples), 20 * math.log10(max(abs(v) for v in samples))))


if __name__ == "__main__":
    main()
