#!/usr/bin/env python3
"""Generates the game's sprites (through tools/gen_art.py) and its synthesized WAV sounds. Output is
deterministic; run it after changing a table below and commit what it writes.

    python3 tools/gen_assets.py            # writes under assets/
"""
import math
import os
import random
import struct
import sys
import wave

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")


def write(rel, text):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------- sprites

def write_sprites():
    # The sprites have their own generator, tools/gen_art.py.
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import gen_art
    gen_art.write_sprites()


# ---------------------------------------------------------------- sounds

RATE = 22050


def save_wav(rel, samples):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def envelope(n, attack, decay):
    out = []
    for i in range(n):
        t = i / RATE
        a = min(1.0, t / attack) if attack > 0 else 1.0
        out.append(a * math.exp(-t / decay))
    return out


def noise_burst(seed, seconds, decay, tone=0.0, freq=0.0, lowpass=0.0):
    rng = random.Random(seed)
    n = int(seconds * RATE)
    env = envelope(n, 0.002, decay)
    out, prev = [], 0.0
    for i in range(n):
        s = rng.uniform(-1, 1)
        if lowpass:
            prev = prev + lowpass * (s - prev)
            s = prev * 2
        if tone:
            s = (1 - tone) * s + tone * math.sin(2 * math.pi * freq * i / RATE)
        out.append(0.8 * env[i] * s)
    return out


def beep(freq, seconds, volume=0.5):
    n = int(seconds * RATE)
    env = envelope(n, 0.003, seconds / 2)
    return [volume * env[i] * math.sin(2 * math.pi * freq * i / RATE) for i in range(n)]


def sweep(f0, f1, seconds, volume=0.4):
    n = int(seconds * RATE)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 + (f1 - f0) * i / n
        phase += 2 * math.pi * f / RATE
        out.append(volume * math.sin(phase) * (1 - i / n))
    return out


def concat(*parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def write_sounds():
    guns = {"ak47": (1, 0.11, 0.25), "m4a4": (2, 0.08, 0.35), "mp7": (3, 0.05, 0.45), "glock": (4, 0.06, 0.3),
            "usp": (5, 0.04, 0.5), "awp": (6, 0.3, 0.15), "nova": (7, 0.2, 0.1), "deagle": (8, 0.18, 0.2)}
    for name, (seed, decay, lp) in guns.items():
        save_wav(f"sounds/guns/{name}_fire.wav", noise_burst(seed, decay * 3, decay, lowpass=lp))
    save_wav("sounds/guns/clip_empty.wav", beep(1800, 0.05, 0.3))
    save_wav("sounds/guns/reload_out.wav", noise_burst(20, 0.12, 0.03, tone=0.5, freq=600))
    save_wav("sounds/guns/reload_in.wav", noise_burst(21, 0.15, 0.04, tone=0.5, freq=450))
    save_wav("sounds/guns/draw.wav", noise_burst(22, 0.1, 0.03, tone=0.3, freq=900))
    save_wav("sounds/knife/slash.wav", noise_burst(30, 0.2, 0.06, lowpass=0.6))
    save_wav("sounds/knife/stab.wav", noise_burst(31, 0.25, 0.08, lowpass=0.3))
    save_wav("sounds/knife/hit_wall.wav", noise_burst(32, 0.15, 0.03, tone=0.6, freq=2200))
    save_wav("sounds/knife/hit_player.wav", noise_burst(33, 0.2, 0.05, lowpass=0.15))
    save_wav("sounds/player/hit.wav", noise_burst(40, 0.15, 0.04, lowpass=0.2))
    save_wav("sounds/player/death.wav", concat(noise_burst(41, 0.3, 0.1, lowpass=0.1), sweep(300, 120, 0.3)))
    for i in range(4):
        save_wav(f"sounds/footsteps/concrete_{i}.wav", noise_burst(50 + i, 0.12, 0.025, lowpass=0.25 + 0.05 * i))
        save_wav(f"sounds/footsteps/metal_{i}.wav", noise_burst(60 + i, 0.15, 0.04, tone=0.4, freq=700 + 90 * i))
        save_wav(f"sounds/footsteps/wood_{i}.wav", noise_burst(70 + i, 0.12, 0.03, tone=0.3, freq=220 + 30 * i, lowpass=0.2))
    save_wav("sounds/grenades/bounce.wav", noise_burst(80, 0.1, 0.02, tone=0.6, freq=1200))
    save_wav("sounds/grenades/pin.wav", beep(2600, 0.06, 0.25))
    save_wav("sounds/grenades/throw.wav", noise_burst(81, 0.15, 0.05, lowpass=0.5))
    save_wav("sounds/grenades/explode.wav", noise_burst(82, 1.4, 0.35, lowpass=0.08))
    save_wav("sounds/grenades/flash.wav", concat(noise_burst(83, 0.3, 0.08, lowpass=0.6), silence(0.05)))
    save_wav("sounds/grenades/ringing.wav", beep(3500, 3.0, 0.15))
    save_wav("sounds/grenades/smoke.wav", noise_burst(84, 2.0, 0.9, lowpass=0.05))
    save_wav("sounds/grenades/fire_loop.wav", noise_burst(85, 2.0, 10.0, lowpass=0.1))
    save_wav("sounds/grenades/fire_start.wav", noise_burst(86, 0.6, 0.2, lowpass=0.2))
    save_wav("sounds/grenades/extinguish.wav", noise_burst(87, 0.5, 0.15, lowpass=0.7))
    save_wav("sounds/bomb/beep.wav", beep(2200, 0.08, 0.35))
    save_wav("sounds/bomb/plant.wav", concat(beep(1500, 0.1), silence(0.05), beep(1500, 0.1)))
    save_wav("sounds/bomb/launch.wav", sweep(800, 2400, 0.9))
    save_wav("sounds/bomb/explode.wav", noise_burst(90, 2.5, 0.6, lowpass=0.05))
    save_wav("sounds/bomb/defuse_start.wav", noise_burst(91, 0.3, 0.1, tone=0.5, freq=900))
    save_wav("sounds/bomb/defused.wav", concat(beep(1200, 0.1), beep(1600, 0.1), beep(2000, 0.2)))
    save_wav("sounds/round/bomb_planted.wav", concat(beep(880, 0.2), beep(660, 0.3)))
    save_wav("sounds/round/ct_win.wav", concat(beep(523, 0.2), beep(659, 0.2), beep(784, 0.4)))
    save_wav("sounds/round/t_win.wav", concat(beep(392, 0.2), beep(311, 0.2), beep(262, 0.4)))
    save_wav("sounds/ambience/wind.wav", noise_burst(100, 6.0, 30.0, lowpass=0.02))


if __name__ == "__main__":
    write_sprites()
    write_sounds()
