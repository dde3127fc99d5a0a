#!/usr/bin/env python3
"""Synthesizes every sound of the game and the main-menu music from nothing but arithmetic: noise,
filters, decaying partials and a small sequencer. Output is deterministic (fixed seeds); run it after
changing a recipe below and commit what it writes.

    python3 tools/gen_sounds.py            # writes under assets/sounds/
    python3 tools/gen_sounds.py --report   # also prints each file's length, peak and RMS

Effects are mono 16-bit WAV at 22.05 kHz. The music is mono Ogg Vorbis, encoded by sox from a
temporary WAV. Every file is normalised to a true peak (between samples too) at or below -1 dBFS; see
docs/sound.md for the levels.
"""
import array
import math
import os
import random
import subprocess
import sys
import tempfile
import wave

RATE = 22050
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "sounds")
TAU = 2 * math.pi


# ---------------------------------------------------------------- building blocks

def n_of(seconds):
    return max(1, int(round(seconds * RATE)))


def silence(seconds):
    return [0.0] * n_of(seconds)


def noise(seconds, rng):
    return [rng.uniform(-1.0, 1.0) for _ in range(n_of(seconds))]


def env(length, attack, decay, hold=0.0):
    """Linear attack, optional hold, then exponential decay (time constant `decay` seconds)."""
    out = []
    a = max(1, int(attack * RATE))
    h = int(hold * RATE)
    k = math.exp(-1.0 / (decay * RATE)) if decay > 0 else 0.0
    level = 1.0
    for i in range(length):
        if i < a:
            out.append(i / a)
        elif i < a + h:
            out.append(1.0)
        else:
            out.append(level)
            level *= k
    return out


def mul(x, e):
    return [a * b for a, b in zip(x, e)]


def gain(x, g):
    return [a * g for a in x]


def mix_into(dst, src, at=0.0, g=1.0):
    """Adds `src` into `dst` starting `at` seconds in, growing `dst` when needed."""
    start = int(at * RATE)
    need = start + len(src)
    if need > len(dst):
        dst.extend([0.0] * (need - len(dst)))
    for i, s in enumerate(src):
        dst[start + i] += g * s
    return dst


def concat(*parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


def biquad(x, kind, freq, q=0.707):
    """RBJ cookbook filters: 'lp', 'hp', 'bp' (constant peak gain)."""
    w = TAU * min(freq, RATE * 0.45) / RATE
    cw, sw = math.cos(w), math.sin(w)
    alpha = sw / (2 * q)
    if kind == "lp":
        b0, b1, b2 = (1 - cw) / 2, 1 - cw, (1 - cw) / 2
    elif kind == "hp":
        b0, b1, b2 = (1 + cw) / 2, -(1 + cw), (1 + cw) / 2
    elif kind == "bp":
        b0, b1, b2 = alpha, 0.0, -alpha
    else:
        raise ValueError(kind)
    a0, a1, a2 = 1 + alpha, -2 * cw, 1 - alpha
    b0, b1, b2, a1, a2 = b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0
    out = []
    x1 = x2 = y1 = y2 = 0.0
    for s in x:
        y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, s, y1, y
        out.append(y)
    return out


def sweep_lp(x, f0, f1, q=0.707):
    """A low-pass whose cutoff glides exponentially from f0 to f1 (recomputed every 32 samples)."""
    out = []
    x1 = x2 = y1 = y2 = 0.0
    n = len(x)
    coeffs = None
    for i, s in enumerate(x):
        if i % 32 == 0:
            f = f0 * (f1 / f0) ** (i / max(1, n - 1))
            w = TAU * min(f, RATE * 0.45) / RATE
            cw, sw = math.cos(w), math.sin(w)
            alpha = sw / (2 * q)
            a0 = 1 + alpha
            coeffs = ((1 - cw) / 2 / a0, (1 - cw) / a0, (1 - cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0)
        b0, b1, b2, a1, a2 = coeffs
        y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        x2, x1, y2, y1 = x1, s, y1, y
        out.append(y)
    return out


def partials(seconds, parts, attack=0.001):
    """Decaying sines: [(frequency, amplitude, decay seconds), ...] (struck metal, bells)."""
    n = n_of(seconds)
    out = [0.0] * n
    for f, amp, decay in parts:
        e = env(n, attack, decay)
        step = TAU * f / RATE
        for i in range(n):
            out[i] += amp * e[i] * math.sin(step * i)
    return out


def chirp(seconds, f0, f1, shape="sine"):
    """A tone gliding exponentially from f0 to f1."""
    n = n_of(seconds)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 * (f1 / f0) ** (i / max(1, n - 1))
        phase += TAU * f / RATE
        out.append(wave_at(phase, shape))
    return out


def wave_at(phase, shape):
    if shape == "sine":
        return math.sin(phase)
    p = (phase / TAU) % 1.0
    if shape == "saw":
        return 2 * p - 1
    if shape == "square":
        return 1.0 if p < 0.5 else -1.0
    if shape == "triangle":
        return 4 * abs(p - 0.5) - 1
    raise ValueError(shape)


def tone(seconds, freq, shape="sine", attack=0.005, decay=10.0, hold=0.0):
    n = n_of(seconds)
    e = env(n, attack, decay, hold)
    step = TAU * freq / RATE
    return [e[i] * wave_at(step * i, shape) for i in range(n)]


def saturate(x, drive):
    """Soft clipping: louder body for the same peak (shots and blasts carry)."""
    t = math.tanh(drive)
    return [math.tanh(drive * s) / t for s in x]


def fade(x, fade_in=0.0, fade_out=0.0):
    n = len(x)
    a, b = int(fade_in * RATE), int(fade_out * RATE)
    out = list(x)
    for i in range(min(a, n)):
        out[i] *= i / a
    for i in range(min(b, n)):
        out[n - 1 - i] *= i / b
    return out


def seamless(x, overlap):
    """Folds the last `overlap` seconds over the start so the clip loops without a click."""
    k = int(overlap * RATE)
    body, tail = x[:-k], x[-k:]
    for i in range(k):
        t = i / k
        body[i] = body[i] * t + tail[i] * (1 - t)
    return body


TAPS = 16
KERNELS = []
for _frac in (0.25, 0.5, 0.75):
    _k = []
    for _j in range(-TAPS + 1, TAPS + 1):
        _t = _j - _frac
        _w = 0.5 * (1 + math.cos(math.pi * _t / TAPS))
        _k.append(_w * math.sin(math.pi * _t) / (math.pi * _t))
    KERNELS.append(_k)


def true_peak(x):
    """The peak between samples too, as a resampler (the device's rate is 44.1 kHz or more) will
    draw the wave: sharp snaps overshoot their samples by up to a decibel."""
    peak = max(abs(s) for s in x)
    threshold = 0.5 * peak
    best = peak
    n = len(x)
    for i in range(n - 1):
        if abs(x[i]) < threshold and abs(x[i + 1]) < threshold:
            continue
        lo = i - TAPS + 1
        for k in KERNELS:
            acc = 0.0
            for idx in range(2 * TAPS):
                j = lo + idx
                if 0 <= j < n:
                    acc += x[j] * k[idx]
            best = max(best, abs(acc))
    return best


# SDL's resampler rings a little more than an ideal one: a fifth of a decibel more room keeps what
# the device plays under the target too.
RESAMPLER_MARGIN_DB = 0.2


def normalise(x, peak_db):
    peak = true_peak(x) or 1.0
    g = 10 ** ((peak_db - RESAMPLER_MARGIN_DB) / 20) / peak
    return [s * g for s in x]


# ---------------------------------------------------------------- output

WRITTEN = []


def save(rel, x, peak_db=-1.0):
    x = normalise(x, peak_db)
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pcm = array.array("h", (max(-32767, min(32767, int(round(s * 32767)))) for s in x))
    if sys.byteorder != "little":
        pcm.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    WRITTEN.append((rel, x))


def save_ogg(rel, x, peak_db=-3.0, quality=3):
    """Vorbis may overshoot the source's peak a little; the margin keeps the decoded file under -1 dBFS."""
    x = normalise(x, peak_db)
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "music.wav")
        pcm = array.array("h", (max(-32767, min(32767, int(round(s * 32767)))) for s in x))
        if sys.byteorder != "little":
            pcm.byteswap()
        with wave.open(src, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(pcm.tobytes())
        subprocess.run(["sox", src, "-C", str(quality), path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(fixed_ogg_serial(data))
    WRITTEN.append((rel, x))


def ogg_crc(page):
    crc = 0
    for b in page:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def fixed_ogg_serial(data, serial=0x56454C4B):
    """The encoder draws a random stream serial; a fixed one keeps the file the same on every run."""
    out = bytearray(data)
    at = 0
    while at + 27 <= len(out) and out[at:at + 4] == b"OggS":
        segments = out[at + 26]
        size = 27 + segments + sum(out[at + 27:at + 27 + segments])
        out[at + 14:at + 18] = serial.to_bytes(4, "little")
        out[at + 22:at + 26] = bytes(4)
        out[at + 22:at + 26] = ogg_crc(out[at:at + size]).to_bytes(4, "little")
        at += size
    if at != len(out):
        raise ValueError("unexpected Ogg layout")
    return bytes(out)


# ---------------------------------------------------------------- guns

# body: cutoff of the blast noise, its decay; thump: low sine sweep (from, to, decay); tail: the
# room's ring (cutoff, decay, level); crack: the supersonic snap's level; mech: the action cycling.
GUNS = {
    # Heavy rifle: dark, chesty, a long rolling tail.
    "ak47": dict(seed=101, length=0.5, body=(2600, 0.07), thump=(130, 45, 0.06), tail=(1100, 0.16, 0.5),
                 crack=0.5, drive=2.2, mech=(0.07, 2600, 0.25)),
    # Rifle: tighter and brighter than the AK, a shorter tail.
    "m4a4": dict(seed=102, length=0.42, body=(4200, 0.05), thump=(160, 60, 0.045), tail=(1600, 0.12, 0.4),
                 crack=0.7, drive=2.0, mech=(0.06, 3400, 0.2)),
    # SMG: small, snappy, high-pitched, almost no tail (it fires fast).
    "mp7": dict(seed=103, length=0.26, body=(5200, 0.03), thump=(240, 110, 0.025), tail=(2200, 0.06, 0.3),
                crack=0.4, drive=2.4, mech=(0.035, 4200, 0.25)),
    # Sniper: a huge crack and a boom that rolls on; the bolt is worked after.
    "awp": dict(seed=104, length=1.5, body=(2200, 0.12), thump=(95, 32, 0.12), tail=(800, 0.45, 0.7),
                crack=1.0, drive=2.8, mech=None),
    # Pump shotgun: wide and woolly, low, no crack, then the pump.
    "nova": dict(seed=105, length=1.0, body=(1500, 0.11), thump=(85, 38, 0.1), tail=(900, 0.28, 0.6),
                 crack=0.15, drive=2.6, mech=None),
    # Service pistol: light and bright.
    "glock": dict(seed=106, length=0.3, body=(5600, 0.028), thump=(230, 120, 0.03), tail=(2400, 0.08, 0.3),
                  crack=0.35, drive=2.2, mech=(0.03, 4800, 0.3)),
    # Heavy pistol: a hand cannon, nearly rifle-loud with a long tail.
    "deagle": dict(seed=108, length=0.65, body=(2400, 0.08), thump=(115, 42, 0.08), tail=(1000, 0.22, 0.6),
                   crack=0.8, drive=2.5, mech=(0.05, 2800, 0.3)),
}


def gunshot(seed, length, body, thump, tail, crack, drive, mech):
    rng = random.Random(seed)
    n = n_of(length)
    out = [0.0] * n
    # The snap: a few milliseconds of bright noise.
    snap = mul(biquad(noise(0.012, rng), "hp", 2500), env(n_of(0.012), 0.0003, 0.003))
    mix_into(out, snap, 0, crack)
    # The blast: noise through a closing low-pass.
    cutoff, decay = body
    blast = sweep_lp(noise(length, rng), cutoff, cutoff * 0.25)
    mix_into(out, mul(blast, env(n, 0.0008, decay)), 0, 1.6)
    # The punch in the chest.
    f0, f1, tdecay = thump
    mix_into(out, mul(chirp(length, f0, f1), env(n, 0.001, tdecay)), 0, 0.9)
    # The ring of the surroundings.
    tcut, tdec, tlevel = tail
    ring = biquad(noise(length, rng), "lp", tcut)
    mix_into(out, mul(ring, env(n, 0.01, tdec)), 0, tlevel)
    if mech:
        at, freq, level = mech
        clack = mul(biquad(noise(0.03, rng), "bp", freq, 4), env(n_of(0.03), 0.0005, 0.006))
        mix_into(out, clack, at, level * 2)
    # Clipping's harmonics near the top of the band would make the snap overshoot between samples
    # (and cost loudness at the same peak); a gentle low-pass takes them off.
    out = biquad(saturate(out, drive), "lp", 7500)
    return fade(out[:n], 0, 0.03)


def usp_shot():
    # Suppressed: a muffled thup, the slide's clack, hardly any tail.
    rng = random.Random(107)
    out = [0.0] * n_of(0.3)
    puff = mul(biquad(noise(0.3, rng), "bp", 900, 1.2), env(n_of(0.3), 0.001, 0.025))
    mix_into(out, puff, 0, 2.0)
    mix_into(out, mul(chirp(0.3, 300, 120), env(n_of(0.3), 0.001, 0.02)), 0, 0.6)
    slide = mul(biquad(noise(0.04, rng), "bp", 3800, 5), env(n_of(0.04), 0.0005, 0.005))
    mix_into(out, slide, 0.018, 1.2)
    mix_into(out, mul(biquad(noise(0.3, rng), "lp", 1800), env(n_of(0.3), 0.005, 0.05)), 0, 0.15)
    return fade(saturate(out, 1.5), 0, 0.02)


def bolt_cycle(seed):
    """A sniper's bolt: lift, pull, push, lock."""
    rng = random.Random(seed)
    out = []
    for at, freq, q, level, dec in [(0.0, 2400, 6, 0.7, 0.008), (0.09, 1500, 3, 0.5, 0.03),
                                    (0.25, 1800, 3, 0.6, 0.025), (0.36, 3000, 8, 0.9, 0.006)]:
        click = mul(biquad(noise(0.08, rng), "bp", freq, q), env(n_of(0.08), 0.001, dec))
        mix_into(out, click, at, level)
    return out


def pump_cycle(seed):
    rng = random.Random(seed)
    out = []
    for at, freq, level, dec in [(0.0, 1200, 0.8, 0.03), (0.06, 700, 0.5, 0.05),
                                 (0.2, 1400, 0.9, 0.02), (0.24, 2600, 0.7, 0.008)]:
        part = mul(biquad(noise(0.1, rng), "bp", freq, 3), env(n_of(0.1), 0.002, dec))
        mix_into(out, part, at, level)
    return out


def write_guns():
    for name, recipe in GUNS.items():
        shot = gunshot(**recipe)
        if name == "awp":
            mix_into(shot, bolt_cycle(140), 0.75, 0.6)
        if name == "nova":
            mix_into(shot, pump_cycle(150), 0.45, 0.7)
        save(f"guns/{name}_fire.wav", shot)
    save("guns/usp_fire.wav", usp_shot())
    rng = random.Random(160)
    # Magazine out: the release's click and the mag sliding free.
    out = []
    mix_into(out, mul(biquad(noise(0.03, rng), "bp", 3200, 6), env(n_of(0.03), 0.0005, 0.005)), 0, 1.0)
    mix_into(out, mul(biquad(noise(0.18, rng), "bp", 1400, 1.5), env(n_of(0.18), 0.04, 0.05)), 0.03, 0.5)
    save("guns/reload_out.wav", out, -3)
    # Magazine in: a slide and a solid seat.
    out = []
    mix_into(out, mul(biquad(noise(0.12, rng), "bp", 1200, 1.5), env(n_of(0.12), 0.05, 0.04)), 0, 0.4)
    seat = mul(biquad(noise(0.06, rng), "bp", 2200, 3), env(n_of(0.06), 0.0005, 0.01))
    mix_into(out, seat, 0.1, 1.0)
    mix_into(out, mul(tone(0.06, 420), env(n_of(0.06), 0.001, 0.015)), 0.1, 0.5)
    save("guns/reload_in.wav", out, -3)
    # Draw: cloth and a metallic check.
    out = mul(biquad(noise(0.16, rng), "bp", 2500, 0.8), env(n_of(0.16), 0.06, 0.04))
    mix_into(out, partials(0.1, [(2900, 0.6, 0.02), (4700, 0.3, 0.012)]), 0.11, 0.7)
    save("guns/draw.wav", out, -4)
    # Empty: a dry, dull tick of the hammer.
    out = mul(biquad(noise(0.05, rng), "bp", 1800, 4), env(n_of(0.05), 0.0003, 0.004))
    mix_into(out, partials(0.05, [(1300, 0.5, 0.006)]), 0, 1.0)
    save("guns/clip_empty.wav", out, -2)


# ---------------------------------------------------------------- knife and body

def whoosh(seed, seconds, f0, f1, q=2.0):
    rng = random.Random(seed)
    n = n_of(seconds)
    src = noise(seconds, rng)
    out, x1, x2, y1, y2 = [], 0.0, 0.0, 0.0, 0.0
    for i, s in enumerate(src):
        t = i / n
        f = f0 * (f1 / f0) ** t
        w = TAU * f / RATE
        alpha = math.sin(w) / (2 * q)
        a0 = 1 + alpha
        y = (alpha * s - alpha * x2 + 2 * math.cos(w) * y1 - (1 - alpha) * y2) / a0
        x2, x1, y2, y1 = x1, s, y1, y
        out.append(y * math.sin(math.pi * t) ** 1.5)
    return out


def flesh(seed, seconds, cutoff, pitch):
    rng = random.Random(seed)
    n = n_of(seconds)
    out = mul(biquad(noise(seconds, rng), "lp", cutoff), env(n, 0.001, 0.03))
    mix_into(out, mul(chirp(seconds, pitch, pitch * 0.5), env(n, 0.001, 0.04)), 0, 0.8)
    return saturate(out, 1.5)


def write_knife_and_body():
    save("knife/slash.wav", whoosh(201, 0.28, 900, 3200), -2)
    stab = whoosh(202, 0.22, 700, 2000)
    mix_into(stab, flesh(203, 0.2, 700, 140), 0.14, 0.8)
    save("knife/stab.wav", stab, -2)
    rng = random.Random(204)
    ting = partials(0.4, [(1870, 0.6, 0.12), (3130, 0.4, 0.07), (4410, 0.3, 0.05), (6020, 0.2, 0.03)])
    mix_into(ting, mul(biquad(noise(0.08, rng), "hp", 3000), env(n_of(0.08), 0.0005, 0.01)), 0, 0.8)
    save("knife/hit_wall.wav", ting, -2)
    save("knife/hit_player.wav", flesh(205, 0.25, 900, 160), -2)
    hit = flesh(206, 0.22, 1200, 190)
    save("player/hit.wav", hit, -2)
    # Death: a heavy fall and a falling, voiced groan (saw through two formants).
    rng = random.Random(207)
    fall = flesh(208, 0.4, 500, 90)
    groan_src = chirp(0.7, 210, 95, "saw")
    groan = [a + b for a, b in zip(biquad(groan_src, "bp", 700, 3), biquad(groan_src, "bp", 1150, 4))]
    groan = mul(groan, env(len(groan), 0.04, 0.25))
    out = []
    mix_into(out, groan, 0, 0.9)
    mix_into(out, fall, 0.35, 1.0)
    save("player/death.wav", fade(out, 0, 0.05), -2)


# ---------------------------------------------------------------- footsteps

def footstep(floor, i):
    rng = random.Random(300 + 10 * ["concrete", "metal", "wood"].index(floor) + i)
    jitter = 1 + 0.08 * (i - 1.5)
    out = []
    gap = 0.045 + 0.01 * i
    for at, level in [(0.0, 1.0), (gap, 0.6)]:  # heel, then toe
        if floor == "concrete":
            grit = mul(biquad(noise(0.07, rng), "bp", 1700 * jitter, 1.1), env(n_of(0.07), 0.001, 0.012))
            thud = mul(biquad(noise(0.07, rng), "lp", 400), env(n_of(0.07), 0.001, 0.015))
            part = [a + 0.8 * b for a, b in zip(grit, thud)]
        elif floor == "metal":
            f = 520 * jitter
            part = partials(0.2, [(f, 0.5, 0.08), (f * 2.37, 0.35, 0.05), (f * 4.1, 0.25, 0.03)])
            mix_into(part, mul(biquad(noise(0.03, rng), "bp", 2600, 2), env(n_of(0.03), 0.0005, 0.006)), 0, 0.8)
        else:  # wood: a hollow knock
            f = 190 * jitter
            part = partials(0.14, [(f, 0.8, 0.035), (f * 2.8, 0.3, 0.018)])
            mix_into(part, mul(biquad(noise(0.05, rng), "bp", 900, 1.5), env(n_of(0.05), 0.001, 0.01)), 0, 0.7)
        mix_into(out, part, at, level)
    # Concrete is most of a map's floor: pressed harder so its short grit carries like the others.
    return saturate(fade(out, 0, 0.01), 2.2 if floor == "concrete" else 1.3)


def write_footsteps():
    for floor in ("concrete", "metal", "wood"):
        for i in range(4):
            save(f"footsteps/{floor}_{i}.wav", footstep(floor, i))


# ---------------------------------------------------------------- grenades

def blast(seed, seconds, cutoff, thump, decay, crackle):
    rng = random.Random(seed)
    n = n_of(seconds)
    out = mul(sweep_lp(noise(seconds, rng), cutoff, cutoff * 0.08), env(n, 0.002, decay))
    out = gain(out, 1.8)
    mix_into(out, mul(chirp(seconds, thump, thump * 0.35), env(n, 0.002, decay * 0.4)), 0, 1.0)
    # Debris: sparse clicks in the tail.
    for _ in range(int(crackle * seconds)):
        at = rng.uniform(0.05, seconds * 0.7)
        c = mul(biquad(noise(0.02, rng), "bp", rng.uniform(1500, 4000), 3), env(n_of(0.02), 0.0005, 0.003))
        mix_into(out, c, at, rng.uniform(0.1, 0.35) * math.exp(-at / seconds * 2))
    return fade(saturate(out[:n], 2.5), 0, 0.1)


def fire_crackle(seed, seconds, density):
    rng = random.Random(seed)
    out = gain(biquad(noise(seconds, rng), "lp", 700), 0.9)  # the roar
    out = [s * (0.8 + 0.2 * math.sin(TAU * 0.7 * i / RATE)) for i, s in enumerate(out)]
    for _ in range(int(density * seconds)):
        at = rng.uniform(0, seconds - 0.03)
        c = mul(biquad(noise(0.02, rng), "bp", rng.uniform(1200, 5000), 4), env(n_of(0.02), 0.0003, 0.002))
        mix_into(out, c, at, rng.uniform(0.2, 0.9))
    return out[:n_of(seconds)]


def write_grenades():
    rng = random.Random(400)
    # Pin: the spoon's click and the ring's ping.
    pin = mul(biquad(noise(0.02, rng), "bp", 2500, 5), env(n_of(0.02), 0.0005, 0.004))
    mix_into(pin, partials(0.25, [(3520, 0.5, 0.06), (5270, 0.3, 0.04)]), 0.05, 0.8)
    save("grenades/pin.wav", pin, -2)
    save("grenades/throw.wav", whoosh(401, 0.3, 500, 1800, 1.5), -3)
    # Bounce: a metal can on a hard floor.
    bounce = partials(0.18, [(1240, 0.5, 0.03), (2950, 0.35, 0.02), (4300, 0.25, 0.012)])
    mix_into(bounce, mul(biquad(noise(0.03, rng), "lp", 800), env(n_of(0.03), 0.0005, 0.008)), 0, 0.8)
    save("grenades/bounce.wav", bounce, -2)
    save("grenades/explode.wav", blast(402, 1.8, 3000, 70, 0.35, 30))
    # Flashbang: a sharp, bright bang, shorter than the frag.
    flash = blast(403, 0.9, 7000, 160, 0.12, 10)
    mix_into(flash, mul(biquad(noise(0.9, rng), "hp", 4000), env(n_of(0.9), 0.001, 0.08)), 0, 0.4)
    save("grenades/flash.wav", flash)
    # Ringing: a high tone with a slow beat, as the ears hear it after a flash.
    n = n_of(3.0)
    ring = [0.6 * math.sin(TAU * 3400 * i / RATE) + 0.4 * math.sin(TAU * 3407 * i / RATE) for i in range(n)]
    save("grenades/ringing.wav", fade(mul(ring, env(n, 0.05, 1.2)), 0, 0.3), -6)
    # Smoke: a hiss that swells out of the can and thins away.
    hiss = biquad(biquad(noise(2.5, rng), "hp", 1800), "lp", 7000)
    hiss = mul(hiss, [min(1.0, i / n_of(0.25)) * math.exp(-max(0, i - n_of(0.25)) / (0.9 * RATE))
                      for i in range(len(hiss))])
    save("grenades/smoke.wav", fade(hiss, 0, 0.2), -4)
    # Fire: the whoomp of ignition, a seamless burning loop, and the sizzle of being put out.
    start = blast(404, 0.9, 1200, 60, 0.25, 0)
    mix_into(start, gain(fire_crackle(405, 0.9, 30), 0.6), 0.05)
    save("grenades/fire_start.wav", fade(start, 0, 0.15), -2)
    save("grenades/fire_loop.wav", seamless(fire_crackle(406, 2.25, 25), 0.25), -4)
    sizzle = mul(biquad(noise(0.8, rng), "hp", 3500), env(n_of(0.8), 0.01, 0.25))
    mix_into(sizzle, gain(fire_crackle(407, 0.3, 30), 0.4), 0)
    save("grenades/extinguish.wav", fade(sizzle, 0, 0.1), -3)


# ---------------------------------------------------------------- bomb and round

def beep_tone(freq, seconds):
    # The first odd harmonics of a square: a small speaker's beep that cuts through a firefight.
    n = n_of(seconds)
    harmonics = [(freq * k, 1.0 / k, 10.0) for k in (1, 3, 5) if freq * k < RATE * 0.45]
    return mul(partials(seconds, harmonics, 0.002), env(n, 0.002, seconds, seconds * 0.5))


def write_bomb_and_round():
    save("bomb/beep.wav", fade(beep_tone(1950, 0.09), 0, 0.01))
    plant = []
    for k, f in enumerate([1320, 1480, 1320, 1760]):  # the code typed in
        mix_into(plant, beep_tone(f, 0.06), k * 0.1, 0.7)
    mix_into(plant, beep_tone(2090, 0.25), 0.45, 1.0)  # armed
    save("bomb/plant.wav", fade(plant, 0, 0.02))
    # Launch: the last beeps run together into a rising alarm.
    launch = []
    t, gap = 0.0, 0.16
    while gap > 0.045:
        mix_into(launch, beep_tone(1950, 0.05), t, 0.8)
        t += gap
        gap *= 0.8
    mix_into(launch, fade(gain(chirp(0.45, 1200, 3600), 0.8), 0.02, 0.02), t)
    save("bomb/launch.wav", launch)
    save("bomb/explode.wav", blast(500, 3.0, 2500, 55, 0.7, 40))
    rng = random.Random(501)
    # Defuse start: the case's latches and a tool on wires.
    defuse = []
    for at, f in [(0.0, 2800), (0.07, 2400), (0.25, 3600)]:
        mix_into(defuse, mul(biquad(noise(0.04, rng), "bp", f, 6), env(n_of(0.04), 0.0005, 0.006)), at, 0.9)
    mix_into(defuse, mul(biquad(noise(0.2, rng), "bp", 1600, 1.5), env(n_of(0.2), 0.05, 0.05)), 0.1, 0.3)
    save("bomb/defuse_start.wav", defuse, -2)
    defused = []
    for k, f in enumerate([1568, 1976, 2637]):
        mix_into(defused, fade(tone(0.12, f, "triangle", 0.003, 0.06), 0, 0.02), k * 0.1, 0.8)
    save("bomb/defused.wav", defused, -2)

    def chord_hit(freqs, seconds, shape="saw", cutoff=2500):
        out = [0.0] * n_of(seconds)
        for f in freqs:
            for det in (0.997, 1.003):
                mix_into(out, tone(seconds, f * det, shape, 0.01, seconds * 0.6), 0, 0.3)
        return fade(biquad(out, "lp", cutoff), 0, 0.05)

    # Bomb planted: a two-tone alert, low and urgent.
    planted = []
    for k in range(2):
        mix_into(planted, chord_hit([440, 659], 0.22, "square", 1800), k * 0.3, 0.8)
        mix_into(planted, chord_hit([349, 523], 0.22, "square", 1800), k * 0.3 + 0.15, 0.8)
    save("round/bomb_planted.wav", planted, -2)
    # Counter-terrorists win: a bright major fanfare.
    ct = []
    for at, chord, dur in [(0, [392, 494, 587], 0.16), (0.18, [440, 554, 659], 0.16), (0.36, [523, 659, 784], 0.7)]:
        mix_into(ct, chord_hit(chord, dur), at)
    save("round/ct_win.wav", ct, -2)
    # Terrorists win: a dark minor phrase.
    t_win = []
    for at, chord, dur in [(0, [220, 262, 330], 0.2), (0.22, [196, 233, 294], 0.2), (0.44, [165, 196, 247], 0.8)]:
        mix_into(t_win, chord_hit(chord, dur, "saw", 1600), at)
    save("round/t_win.wav", t_win, -2)
    # Respawn: a short rising shimmer.
    shimmer = []
    for k, f in enumerate([880, 1109, 1319, 1760]):
        mix_into(shimmer, fade(tone(0.35, f, "sine", 0.005, 0.12), 0, 0.05), k * 0.05, 0.5)
    save("round/respawn.wav", shimmer, -3)
    # Wind for level ambience: slow gusts, loopable.
    rng = random.Random(502)
    wind = biquad(noise(6.5, rng), "bp", 500, 0.7)
    wind = [s * (0.6 + 0.4 * math.sin(TAU * i / (RATE * 3.25)) ** 2) for i, s in enumerate(wind)]
    save("ambience/wind.wav", seamless(wind, 0.5), -8)


# ---------------------------------------------------------------- main-menu music

BPM = 112
BEAT = 60.0 / BPM


def note_hz(name):
    names = {"C": 0, "C#": 1, "D": 2, "D#": 3, "E": 4, "F": 5, "F#": 6, "G": 7, "G#": 8, "A": 9, "A#": 10, "B": 11}
    pitch, octave = name[:-1], int(name[-1])
    return 440.0 * 2 ** ((names[pitch] + 12 * (octave + 1) - 69) / 12)


def pluck(freq, seconds, shape="saw", cutoff=2000, decay=0.3, level=1.0):
    n = n_of(seconds)
    x = [0.0] * n
    for det in (0.996, 1.004):
        step = TAU * freq * det / RATE
        for i in range(n):
            x[i] += 0.5 * wave_at(step * i, shape)
    return gain(mul(biquad(x, "lp", cutoff), env(n, 0.004, decay)), level)


def kick():
    n = n_of(0.3)
    return mul(chirp(0.3, 140, 42), env(n, 0.001, 0.09))


def hat(rng, open_=False):
    d = 0.08 if open_ else 0.02
    return mul(biquad(noise(d * 3, rng), "hp", 7000), env(n_of(d * 3), 0.0005, d))


def snare(rng):
    n = n_of(0.25)
    body = mul(tone(0.25, 190), env(n, 0.001, 0.04))
    rattle = mul(biquad(noise(0.25, rng), "bp", 3000, 0.8), env(n, 0.001, 0.07))
    return [0.6 * a + b for a, b in zip(body, rattle)]


# A minor, tense and steady: i - VI - III - VII, one chord a bar.
PROGRESSION = [("A2", ["A3", "C4", "E4"]), ("F2", ["F3", "A3", "C4"]),
               ("C3", ["C4", "E4", "G4"]), ("G2", ["G3", "B3", "D4"])]
ARP = [0, 1, 2, 1, 2, 0, 2, 1]


def music(bars, layers, seed=600, lead=True):
    rng = random.Random(seed)
    bar = 4 * BEAT
    out = [0.0] * n_of(bars * bar + 0.5)
    for b in range(bars):
        root, chord = PROGRESSION[b % 4]
        t0 = b * bar
        on = layers(b)
        # Pad: soft detuned triangles held through the bar.
        for name in chord:
            pad = pluck(note_hz(name), bar, "triangle", 1400, bar * 0.9, 0.12)
            mix_into(out, fade(pad, 0.15, 0.1), t0)
        # Bass: eighths on the root, the last two up an octave.
        if "bass" in on:
            for k in range(8):
                f = note_hz(root) * (2 if k in (6, 7) else 1)
                mix_into(out, pluck(f, BEAT / 2, "saw", 500, 0.12, 0.35), t0 + k * BEAT / 2)
        if "arp" in on:
            for k in range(8):
                name = chord[ARP[k]]
                f = note_hz(name) * 2
                mix_into(out, pluck(f, BEAT / 2, "square", 2600, 0.08, 0.07), t0 + k * BEAT / 2)
        if "kick" in on:
            for k in range(4):
                mix_into(out, kick(), t0 + k * BEAT, 0.55)
        if "snare" in on:
            for k in (1, 3):
                mix_into(out, snare(rng), t0 + k * BEAT, 0.25)
        if "hats" in on:
            for k in range(8):
                mix_into(out, hat(rng, k % 4 == 3), t0 + k * BEAT / 2, 0.12 if k % 2 else 0.07)
        if lead and "lead" in on:
            # A slow call over the second half: chord tones an octave up.
            for k, idx in enumerate([2, 1, 0, 1] if b % 2 else [0, 2, 1, 2]):
                f = note_hz(chord[idx]) * 2
                mix_into(out, pluck(f, BEAT * 0.9, "saw", 1800, 0.35, 0.09), t0 + k * BEAT)
    return out


def write_music():
    bar = 4 * BEAT
    bars = 16  # 16 bars at 112 BPM: 34.3 s

    def layers(b):
        on = {"bass"}
        if b >= 4:
            on |= {"kick", "hats"}
        if b >= 8:
            on |= {"arp", "snare"}
        if b >= 12:
            on |= {"lead"}
        if b == bars - 1:
            on -= {"snare", "arp"}  # breathe before the loop starts again
        return on

    track = music(bars, layers)
    # Fold the ring-out of the last bar over the start so the loop is seamless.
    length = n_of(bars * bar)
    tail = track[length:]
    track = track[:length]
    for i, s in enumerate(tail):
        track[i] += s
    save_ogg("music/main_menu.ogg", track)
    # The rare decoy: a wobbly music-box take of the theme, cut off by a needle scratch.
    decoy = music(4, lambda b: {"arp"}, seed=601, lead=False)
    decoy = [s * (1 + 0.3 * math.sin(TAU * 5 * i / RATE)) for i, s in enumerate(decoy)]
    save_ogg("music/main_menu_decoy.ogg", fade(decoy[:n_of(4 * bar)], 0, 0.05))
    rng = random.Random(602)
    scratch = whoosh(603, 0.35, 3000, 400, 3)
    mix_into(scratch, mul(biquad(noise(0.4, rng), "lp", 300), env(n_of(0.4), 0.001, 0.1)), 0.3, 0.6)
    mix_into(scratch, fade(gain(tone(0.45, 110, "saw", 0.005, 0.3), 0.4), 0, 0.05), 0.35)
    save("music/wrong.wav", scratch, -2)


def report():
    for rel, x in WRITTEN:
        peak = true_peak(x) or 1e-9
        rms = math.sqrt(sum(s * s for s in x) / len(x)) or 1e-9
        size = os.path.getsize(os.path.join(ROOT, rel))
        print(f"{rel:32s} {len(x) / RATE:6.2f} s  true peak {20 * math.log10(peak):6.1f} dBFS  "
              f"rms {20 * math.log10(rms):6.1f} dBFS  {size / 1024:7.1f} KiB")


def main():
    write_guns()
    write_knife_and_body()
    write_footsteps()
    write_grenades()
    write_bomb_and_round()
    write_music()
    if "--report" in sys.argv:
        report()


if __name__ == "__main__":
    main()
