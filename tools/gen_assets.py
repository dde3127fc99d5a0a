#!/usr/bin/env python3
"""Generates the game's placeholder art: simple original SVG sprites (the sounds come from
tools/gen_sounds.py). Output is deterministic; run it after changing a table below and commit what it
writes.

    python3 tools/gen_assets.py            # writes under assets/
"""
import math
import os
import random
import struct
import wave

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")


def write(rel, text):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------- sprites

def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}\n</svg>\n')


def poly(points, fill, stroke="#202020", width=2):
    pts = " ".join(f"{x},{y}" for x, y in points)
    return f'  <polygon points="{pts}" fill="{fill}" stroke="{stroke}" stroke-width="{width}"/>'


def rect(x, y, w, h, fill, rx=0):
    return f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{rx}" fill="{fill}" stroke="#202020" stroke-width="2"/>'


def circle(cx, cy, r, fill, stroke="#202020"):
    return f'  <circle cx="{cx}" cy="{cy}" r="{r}" fill="{fill}" stroke="{stroke}" stroke-width="2"/>'


# Side-view gun icons, 128 x 48: body, barrel, grip, magazine, stock lengths.
GUN_ICONS = {
    "ak47": dict(body=(30, 14, 52, 12), barrel=44, grip=True, mag="curved", stock=28, colour="#8a5a2b"),
    "m4a4": dict(body=(30, 14, 54, 12), barrel=40, grip=True, mag="straight", stock=26, colour="#3b3f44"),
    "mp7": dict(body=(38, 14, 40, 12), barrel=22, grip=True, mag="grip", stock=14, colour="#2f3338"),
    "awp": dict(body=(26, 16, 56, 10), barrel=46, grip=True, mag="box", stock=26, colour="#4b5b3a"),
    "nova": dict(body=(30, 15, 50, 11), barrel=44, grip=True, mag="none", stock=26, colour="#5b3a25"),
    "glock": dict(body=(44, 14, 34, 10), barrel=0, grip=True, mag="grip", stock=0, colour="#2a2a2a"),
    "usp": dict(body=(40, 14, 40, 10), barrel=12, grip=True, mag="grip", stock=0, colour="#3a3a3a"),
    "deagle": dict(body=(40, 12, 44, 13), barrel=0, grip=True, mag="grip", stock=0, colour="#9a9a9a"),
}


def gun_icon(icon):
    x, y, w, h = icon["body"]
    c = icon["colour"]
    parts = []
    if icon["stock"]:
        parts.append(poly([(x - icon["stock"], y + 2), (x, y), (x, y + h), (x - icon["stock"], y + h + 6)], c))
    parts.append(rect(x, y, w, h, c, 2))
    if icon["barrel"]:
        parts.append(rect(x + w, y + 3, icon["barrel"], 4, "#1c1c1c"))
    if icon["grip"]:
        parts.append(poly([(x + w * 0.35, y + h), (x + w * 0.5, y + h), (x + w * 0.45, y + h + 16), (x + w * 0.3, y + h + 16)], c))
    mag = icon["mag"]
    if mag == "curved":
        parts.append(poly([(x + w * 0.6, y + h), (x + w * 0.72, y + h), (x + w * 0.82, y + h + 16), (x + w * 0.7, y + h + 18)], "#5a3a1b"))
    elif mag == "straight" or mag == "box":
        parts.append(rect(x + w * 0.6, y + h, 8, 14 if mag == "straight" else 8, "#1c1c1c"))
    return svg(128, 48, "\n".join(parts))


def knife_icon(blade, handle):
    return svg(128, 48, "\n".join([
        poly([(10, 20), (70, 16), (84, 24), (70, 30), (10, 28)], blade),
        rect(84, 18, 34, 12, handle, 3),
    ]))


def pickaxe_icon():
    return svg(128, 48, "\n".join([
        rect(58, 8, 8, 38, "#7a5230", 2),
        poly([(20, 14), (62, 4), (104, 14), (62, 10)], "#8c8c8c"),
    ]))


def grenade_icon(body, cap, label_colour):
    return svg(48, 48, "\n".join([
        rect(14, 14, 20, 28, body, 8),
        rect(18, 6, 12, 8, cap, 2),
        circle(36, 10, 4, "none", label_colour),
    ]))


def c4_icon():
    return svg(64, 48, "\n".join([
        rect(6, 10, 52, 30, "#6b6b3a", 3),
        rect(14, 16, 20, 10, "#1a1a1a", 1),
        circle(46, 20, 4, "#d02020"),
    ]))


def character(colour, accent):
    # Top-down view, facing up (+y on screen is up).
    return svg(64, 64, "\n".join([
        circle(16, 30, 9, accent),
        circle(48, 30, 9, accent),
        circle(32, 34, 18, colour),
        circle(32, 34, 10, accent),
        rect(29, 4, 6, 18, "#1c1c1c", 2),
    ]))


def simple(shape, colour, size=32):
    if shape == "dot":
        return svg(size, size, circle(size / 2, size / 2, size / 2 - 2, colour, colour))
    if shape == "streak":
        return svg(8, 64, rect(2, 0, 4, 64, colour, 2))
    if shape == "square":
        return svg(size, size, rect(1, 1, size - 2, size - 2, colour))
    raise ValueError(shape)


def write_sprites():
    for name, icon in GUN_ICONS.items():
        write(f"sprites/items/{name}.svg", gun_icon(icon))
    write("sprites/items/ct_knife.svg", knife_icon("#b8c0c8", "#2a2a2a"))
    write("sprites/items/pickaxe.svg", pickaxe_icon())
    write("sprites/items/hegrenade.svg", grenade_icon("#4d5a2a", "#8c8c8c", "#c03030"))
    write("sprites/items/flashbang.svg", grenade_icon("#8c8c8c", "#d0d0d0", "#f0f0f0"))
    write("sprites/items/smoke_grenade.svg", grenade_icon("#4a6a8a", "#8c8c8c", "#c0c0c0"))
    write("sprites/items/incgrenade.svg", grenade_icon("#a04a1a", "#8c8c8c", "#f0a020"))
    write("sprites/items/c4.svg", c4_icon())
    write("sprites/characters/ct.svg", character("#3a5a8a", "#2a3a5a"))
    write("sprites/characters/t.svg", character("#a0823a", "#5a4a2a"))
    write("sprites/characters/neutral.svg", character("#7a7a7a", "#4a4a4a"))
    write("sprites/effects/tracer.svg", simple("streak", "#ffe070"))
    write("sprites/effects/blood.svg", simple("dot", "#8a1010", 16))
    write("sprites/effects/hit_point.svg", simple("dot", "#ff00ff", 8))
    write("sprites/effects/white.svg", simple("square", "#ffffff", 4))


if __name__ == "__main__":
    write_sprites()
