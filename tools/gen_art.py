#!/usr/bin/env python3
"""Writes the game's sprites: characters, bodies, items in hand and on the ground, HUD icons and
buttons, effects, and the map's floor, wall and obstacle art. docs/art.md has the palette, the light,
the sizes and the sorting bands these follow. Output is deterministic; run it after changing a table
below and commit what it writes.

    python3 tools/gen_art.py                          # writes under assets/sprites/
    python3 tools/gen_art.py --preview /tmp/map.svg   # also a top view of assets/maps/foundry.tmj
    python3 tools/gen_art.py --preview /tmp/map.svg --scale 80   # at a phone's pixels per unit

Sizes: 100 SVG pixels are one world unit (a sprite's width and height decide its size in the world).
Everything drawn in the world faces up (+y); the light comes from the top-left. The SVGs keep to
shapes, paths, gradients and opacity, which every SVG rasteriser the game may use understands.
"""
import json
import math
import os
import random
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
PPU = 100  # SVG pixels per world unit

# ---------------------------------------------------------------- palette (docs/art.md)

INK = "#15171c"          # outlines
SHADOW = "#000000"       # drop shadows, at SHADOW_ALPHA
SHADOW_ALPHA = 0.35
CT = dict(base="#2f6fd0", light="#8fbcff", dark="#1d3f7a", gear="#23324a")
T = dict(base="#d9822b", light="#ffc980", dark="#8a4a12", gear="#5a3b22")
NEUTRAL = dict(base="#e2dccb", light="#fbf8ef", dark="#9a9482", gear="#3d3f44")
SKIN = "#c99a72"
SLEEVE = "#61656c"
GLOVE = "#25272b"
GUNMETAL = "#3a3e45"
STEEL = "#6f757d"
WOOD = "#8a5a2b"
OLIVE = "#5d6b3a"
CONCRETE = dict(base="#5c5e61", light="#6a6c70", dark="#47494c", seam="#3c3e41")
METAL = dict(base="#566170", light="#7d8897", dark="#3e4753", seam="#2f3640")
PLANK = dict(base="#7a5734", light="#926c44", dark="#5e4226", seam="#3f2c19")
WALL = dict(top="#8f8b82", lit="#bdb8ac", shade="#605c55")
CRATE = dict(base="#a0703a", light="#c89255", dark="#6e4a23")
AMMO_BOX = dict(base="#6f7446", light="#959b63", dark="#4a4e2d")
FIRE = dict(core="#fff3b0", mid="#ffb23a", outer="#e2541c")
BLOOD = "#7d0d0d"
HUD_WHITE = "#eef0f2"
HUD_ACCENT = {"hegrenade": "#6f8a3a", "flashbang": "#d8dde3", "smoke_grenade": "#7b8fa6", "incgrenade": "#e0662a"}


def write(rel, text):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------- SVG helpers

class Art:
    """One sprite: its size in SVG pixels and its body; str() is the file."""

    count = 0

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.parts = []
        self.defs = []

    def add(self, s):
        self.parts.append("  " + s)
        return self

    def grad(self, gid, stops, radial=True, **at):
        Art.count += 1
        gid = f"{gid}{Art.count}"
        attrs = " ".join(f'{k}="{v}"' for k, v in at.items())
        st = "".join(f'<stop offset="{o}" stop-color="{c}" stop-opacity="{a}"/>' for o, c, a in stops)
        kind = "radialGradient" if radial else "linearGradient"
        self.defs.append(f'    <{kind} id="{gid}" {attrs}>{st}</{kind}>')
        return f"url(#{gid})"

    def body(self):
        d = ("  <defs>\n" + "\n".join(self.defs) + "\n  </defs>\n") if self.defs else ""
        return d + "\n".join(self.parts)

    def __str__(self):
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{fmt(self.w)}" height="{fmt(self.h)}" '
                f'viewBox="0 0 {fmt(self.w)} {fmt(self.h)}">\n{self.body()}\n</svg>\n')


def fmt(v):
    return f"{v:.2f}".rstrip("0").rstrip(".") if isinstance(v, float) else str(v)


def style(fill, stroke=INK, sw=2, opacity=None, extra=""):
    s = f'fill="{fill}"'
    if stroke:
        s += f' stroke="{stroke}" stroke-width="{fmt(sw)}" stroke-linejoin="round"'
    if opacity is not None:
        s += f' opacity="{fmt(opacity)}"'
    return s + (" " + extra if extra else "")


def rect(x, y, w, h, fill, rx=0, **k):
    return f'<rect x="{fmt(x)}" y="{fmt(y)}" width="{fmt(w)}" height="{fmt(h)}" rx="{fmt(rx)}" {style(fill, **k)}/>'


def circle(cx, cy, r, fill, **k):
    return f'<circle cx="{fmt(cx)}" cy="{fmt(cy)}" r="{fmt(r)}" {style(fill, **k)}/>'


def ellipse(cx, cy, rx, ry, fill, **k):
    return f'<ellipse cx="{fmt(cx)}" cy="{fmt(cy)}" rx="{fmt(rx)}" ry="{fmt(ry)}" {style(fill, **k)}/>'


def poly(points, fill, **k):
    pts = " ".join(f"{fmt(x)},{fmt(y)}" for x, y in points)
    return f'<polygon points="{pts}" {style(fill, **k)}/>'


def path(d, fill, **k):
    return f'<path d="{d}" {style(fill, **k)}/>'


def line(x0, y0, x1, y1, colour, w, cap="round", opacity=None):
    o = f' opacity="{fmt(opacity)}"' if opacity is not None else ""
    return (f'<line x1="{fmt(x0)}" y1="{fmt(y0)}" x2="{fmt(x1)}" y2="{fmt(y1)}" stroke="{colour}" '
            f'stroke-width="{fmt(w)}" stroke-linecap="{cap}"{o}/>')


def arm(a, x0, y0, x1, y1, width=6):
    """A sleeve from the shoulder towards a hand, outlined; the glove is drawn with glove()."""
    a.add(line(x0, y0, x1, y1, INK, width + 3))
    a.add(line(x0, y0, x1, y1, SLEEVE, width))


def glove(a, x, y, r=4):
    a.add(circle(x, y, r, GLOVE, stroke="#8a8f96", sw=1.2))


# ---------------------------------------------------------------- characters (64 x 64, 0.64 units)

# The collider is a circle of radius 0.25; shoulders reach a little past it, the head sits at the
# centre. Facing is up. Counter-terrorists: square shoulders with pads and a round helmet;
# terrorists: round shoulders and a head wrap whose tails trail behind.

def character(side, team):
    c = {"ct": CT, "t": T, "neutral": NEUTRAL}[side]
    a = Art(64, 64)
    a.add(ellipse(35, 37, 27, 17, SHADOW, stroke=None, opacity=SHADOW_ALPHA))
    lit = a.grad(f"lit_{side}", [(0, c["light"], 1), (0.55, c["base"], 1), (1, c["dark"], 1)],
                 cx="35%", cy="30%", r="75%")
    if side == "ct":
        a.add(rect(5, 22, 54, 26, lit, rx=9, sw=2.5))
        a.add(rect(3, 24, 12, 18, c["gear"], rx=4, sw=2))     # shoulder pads
        a.add(rect(49, 24, 12, 18, c["gear"], rx=4, sw=2))
        a.add(rect(20, 40, 24, 6, c["dark"], rx=2, stroke=None))  # the vest's back plate
        a.add(line(22, 43, 42, 43, c["light"], 2, opacity=0.8))
        helm = a.grad("helm_ct", [(0, "#a9c8f5", 1), (0.55, "#3a6db8", 1), (1, "#1b3766", 1)],
                      cx="35%", cy="30%", r="75%")
        a.add(circle(32, 31, 12.5, helm, sw=2.5))
        a.add(path("M22 27 Q32 19 42 27", "none", stroke="#cfe0fa", sw=2))  # rim light
    elif side == "t":
        a.add(ellipse(32, 35, 27, 14, lit, sw=2.5))
        a.add(path("M10 33 Q32 50 54 33", "none", stroke=c["dark"], sw=3))  # jacket fold
        # Head wrap tails, trailing behind.
        a.add(path("M30 40 Q24 52 18 58 L24 58 Q30 50 34 41 Z", "#9b2b1f", sw=2))
        a.add(path("M34 40 Q38 51 44 56 L48 53 Q40 47 37 40 Z", "#9b2b1f", sw=2))
        wrap = a.grad("wrap_t", [(0, "#e06a55", 1), (0.6, "#b5362a", 1), (1, "#6e1c14", 1)],
                      cx="35%", cy="30%", r="75%")
        a.add(circle(32, 31, 11, wrap, sw=2.5))
        a.add(path("M23 29 Q32 23 41 29", "none", stroke="#f2a08f", sw=2))
    else:
        a.add(ellipse(32, 35, 26, 14, lit, sw=2.5))
        a.add(circle(32, 31, 11, c["gear"], sw=2.5))
    return a


def body(side):
    """A dead character lying on its back, arms out, with a pool of blood (80 x 80)."""
    c = {"ct": CT, "t": T, "neutral": NEUTRAL}[side]
    a = Art(80, 80)
    a.add(path("M16 52 Q10 40 24 34 Q38 26 52 36 Q70 40 64 56 Q56 70 38 66 Q20 68 16 52 Z", BLOOD,
               stroke=None, opacity=0.85))
    arm_col = SLEEVE
    for x0, y0, x1, y1 in [(24, 40, 8, 30), (56, 40, 72, 50)]:
        a.add(line(x0, y0, x1, y1, INK, 12))
        a.add(line(x0, y0, x1, y1, arm_col, 8))
        a.add(circle(x1, y1, 5, GLOVE, sw=2))
    for x0, y0, x1, y1 in [(34, 50, 28, 72), (46, 50, 54, 72)]:
        a.add(line(x0, y0, x1, y1, INK, 13))
        a.add(line(x0, y0, x1, y1, "#2a2c30", 9))
    shade = a.grad(f"dead_{side}", [(0, c["base"], 1), (1, c["dark"], 1)], cx="40%", cy="35%", r="70%")
    if side == "ct":
        a.add(rect(20, 28, 40, 26, shade, rx=8, sw=2.5))
        a.add(circle(40, 22, 11, "#3a6db8", sw=2.5))
    elif side == "t":
        a.add(ellipse(40, 40, 21, 14, shade, sw=2.5))
        a.add(circle(40, 23, 10, "#b5362a", sw=2.5))
    else:
        a.add(ellipse(40, 40, 20, 13, shade, sw=2.5))
        a.add(circle(40, 23, 10, c["gear"], sw=2.5))
    return a


# ---------------------------------------------------------------- items in hand (64 x 96)

# The in-hand object sits at the character's "Hand" (0.3 units ahead of its centre), so the canvas's
# centre (32, 48) is the hand; the shoulders are at about y = 80 and x = 12 / 52.
SHOULDER_L, SHOULDER_R = (13, 80), (51, 80)

# Top views of the guns: (length px, width px, colours, hand positions as y of grip and support).
GUNS = {
    "ak47": dict(kind="rifle", top=4, butt=78, stock=WOOD, body=GUNMETAL, guard=WOOD, width=7),
    "m4a4": dict(kind="rifle", top=6, butt=76, stock=GUNMETAL, body="#3b3f44", guard="#3b3f44", width=7, rail=True),
    "awp": dict(kind="rifle", top=-2, butt=80, stock=OLIVE, body=OLIVE, guard=OLIVE, width=8, scope=True),
    "nova": dict(kind="rifle", top=6, butt=76, stock="#5b3a25", body=GUNMETAL, guard="#5b3a25", width=9, pump=True),
    "mp7": dict(kind="smg", top=16, butt=72, stock=GUNMETAL, body="#2f3338", guard="#2f3338", width=8),
    "glock": dict(kind="pistol", top=14, butt=34, body="#26282b", width=8),
    "usp": dict(kind="pistol", top=2, butt=34, body="#34373b", width=8, silencer=True),
    "deagle": dict(kind="pistol", top=10, butt=34, body="#a4a8ad", width=10),
}


def rifle(a, g, x=38):
    w = g["width"]
    top, butt = g["top"], g["butt"]
    # Stock, receiver, handguard, barrel: back to front.
    a.add(rect(x - w / 2 - 1, butt - 16, w + 2, 16, g["stock"], rx=2))
    a.add(rect(x - w / 2, butt - 44, w, 30, g["body"], rx=1.5))
    a.add(rect(x - w / 2 - 0.5, butt - 64, w + 1, 22, g["guard"], rx=2))
    a.add(rect(x - 1.8, top, 3.6, butt - 64 - top + 1, "#1a1b1e", rx=1))
    if g.get("rail"):
        for i in range(5):
            a.add(line(x - w / 2 + 1, butt - 62 + 4 * i, x + w / 2 - 1, butt - 62 + 4 * i, "#6a6f76", 1))
    if g.get("scope"):
        a.add(rect(x - 5, butt - 52, 10, 26, "#1f2318", rx=4))
        a.add(line(x - 2, butt - 50, x - 2, butt - 30, "#8da06a", 1.5, opacity=0.8))
    if g.get("pump"):
        a.add(rect(x - w / 2 - 1.5, butt - 58, w + 3, 12, "#3a2517", rx=2))
    a.add(line(x - w / 2 + 1.5, butt - 62, x - w / 2 + 1.5, butt - 16, "#ffffff", 1.2, opacity=0.45))
    return butt - 22, butt - 46  # grip and support hand y


def smg(a, g, x=38):
    w, top, butt = g["width"], g["top"], g["butt"]
    a.add(rect(x - w / 2, butt - 38, w, 38, g["body"], rx=2))
    a.add(rect(x - 1.8, top, 3.6, butt - 38 - top + 1, "#1a1b1e", rx=1))
    a.add(rect(x - w / 2 - 1, butt - 6, w + 2, 6, GUNMETAL, rx=2))
    a.add(line(x - w / 2 + 1.5, butt - 36, x - w / 2 + 1.5, butt - 6, "#ffffff", 1.2, opacity=0.45))
    return butt - 14, butt - 30


def pistol(a, g, x=32):
    w, top, butt = g["width"], g["top"], g["butt"]
    if g.get("silencer"):
        a.add(rect(x - 3, top, 6, 16, "#1c1d20", rx=2.5))
        top += 15
    a.add(rect(x - w / 2, top, w, butt - top, g["body"], rx=2))
    a.add(line(x - w / 2 + 1.5, top + 2, x - w / 2 + 1.5, butt - 2, "#ffffff", 1, opacity=0.35))


def gun_in_hand(name, g):
    a = Art(64, 96)
    if g["kind"] == "pistol":
        # Both arms straight out to the grip.
        arm(a, *SHOULDER_L, 30, 38)
        arm(a, *SHOULDER_R, 34, 38)
        pistol(a, g)
        glove(a, 30, 36)
        glove(a, 34, 37)
        return a
    x = 38
    grip, support = g["butt"] - (22 if g["kind"] == "rifle" else 14), g["butt"] - (46 if g["kind"] == "rifle" else 30)
    arm(a, *SHOULDER_R, x + 2, grip)
    arm(a, *SHOULDER_L, x - 2, support)
    rifle(a, g, x) if g["kind"] == "rifle" else smg(a, g, x)
    glove(a, x + 2, grip)
    glove(a, x - 2, support)
    return a


def knife_in_hand(blade, handle):
    a = Art(64, 96)
    arm(a, *SHOULDER_L, 20, 62)
    glove(a, 20, 62)
    x, y = 44, 46
    arm(a, *SHOULDER_R, x, y + 6)
    a.add(rect(x - 2.5, y, 5, 12, handle, rx=1.5))
    a.add(rect(x - 5, y - 2, 10, 3, STEEL, rx=1))
    a.add(path(f"M{x - 2.5} {y - 2} L{x - 2.5} {y - 22} L{x} {y - 28} L{x + 3} {y - 20} L{x + 2.5} {y - 2} Z",
               blade, sw=1.5))
    a.add(line(x - 0.5, y - 4, x - 0.5, y - 22, "#ffffff", 1, opacity=0.6))
    glove(a, x, y + 6)
    return a


def pickaxe_in_hand():
    a = Art(64, 96)
    arm(a, *SHOULDER_L, 20, 62)
    glove(a, 20, 62)
    x, y = 44, 52
    arm(a, *SHOULDER_R, x, y)
    a.add(rect(x - 2.5, y - 30, 5, 34, "#7a5230", rx=2))
    a.add(path(f"M{x - 18} {y - 26} Q{x} {y - 36} {x + 18} {y - 26} L{x + 16} {y - 22} Q{x} {y - 30} {x - 16} {y - 22} Z",
               "#8c9096", sw=1.5))
    glove(a, x, y)
    return a


def grenade_body(a, cx, cy, r, name):
    acc = HUD_ACCENT[name]
    g = a.grad(f"nade_{name}_{int(cx)}_{int(cy)}", [(0, "#ffffff", 0.7), (0.35, acc, 1), (1, INK, 1)],
               cx="35%", cy="30%", r="80%")
    a.add(circle(cx, cy, r, g, sw=1.5))
    a.add(rect(cx - r * 0.35, cy - r * 1.15, r * 0.7, r * 0.55, STEEL, rx=1, sw=1))
    a.add(line(cx + r * 0.3, cy - r * 0.9, cx + r * 0.9, cy - r * 0.2, "#c8ccd1", 1.5))


def grenade_in_hand(name):
    a = Art(64, 96)
    arm(a, *SHOULDER_L, 22, 58)
    glove(a, 22, 58)
    arm(a, *SHOULDER_R, 44, 46)
    glove(a, 44, 46)
    grenade_body(a, 44, 38, 6.5, name)
    return a


def grenade_world(name):
    a = Art(32, 32)
    a.add(circle(18, 18, 10, SHADOW, stroke=None, opacity=SHADOW_ALPHA))
    grenade_body(a, 16, 17, 9, name)
    return a


def c4_world(lit):
    """The bomb on the ground, top view, with its light (36 x 28)."""
    a = Art(36, 28)
    a.add(rect(4, 6, 30, 20, SHADOW, rx=3, stroke=None, opacity=SHADOW_ALPHA))
    a.add(rect(2, 3, 30, 20, "#6b6b3a", rx=3, sw=1.5))
    for x in (6, 12, 18):
        a.add(rect(x, 5, 4, 16, "#8a8650", rx=1.5, sw=1))
    a.add(rect(22, 7, 8, 7, "#1c1e1a", rx=1, sw=1))
    a.add(path("M8 21 Q14 27 26 22", "none", stroke="#c03020", sw=1.5))
    if lit:
        glow = a.grad("led", [(0, "#ffffff", 1), (0.3, "#ff3a2a", 1), (1, "#ff3a2a", 0)], cx="50%", cy="50%", r="50%")
        a.add(circle(26, 18, 7, glow, stroke=None))
        a.add(circle(26, 18, 2.2, "#ffe0d8", sw=0.8))
    else:
        a.add(circle(26, 18, 2.2, "#5a1510", sw=0.8))
    return a


# ---------------------------------------------------------------- HUD icons (side views)

# Light silhouettes with a dark outline: they read on dark panels and take the grenade list's
# highlight tint.
GUN_ICONS = {
    "ak47": dict(body=(30, 14, 52, 12), barrel=44, mag="curved", stock=28, wood=True),
    "m4a4": dict(body=(30, 14, 54, 12), barrel=40, mag="straight", stock=26),
    "mp7": dict(body=(38, 14, 40, 12), barrel=22, mag="grip", stock=14),
    "awp": dict(body=(26, 16, 56, 10), barrel=46, mag="box", stock=26, scope=True),
    "nova": dict(body=(30, 15, 50, 11), barrel=44, mag="none", stock=26, pump=True),
    "glock": dict(body=(44, 14, 34, 10), barrel=0, mag="grip", stock=0),
    "usp": dict(body=(40, 14, 40, 10), barrel=16, mag="grip", stock=0),
    "deagle": dict(body=(40, 12, 44, 13), barrel=0, mag="grip", stock=0),
}


def gun_icon(icon):
    a = Art(128, 48)
    x, y, w, h = icon["body"]
    fill, accent = HUD_WHITE, "#b9bec5"
    wood = "#d9b38a" if icon.get("wood") else accent
    if icon["stock"]:
        a.add(poly([(x - icon["stock"], y + 2), (x, y), (x, y + h), (x - icon["stock"], y + h + 7)], wood))
    if icon["barrel"]:
        a.add(rect(x + w - 2, y + 3, icon["barrel"] + 2, 4, accent, rx=1))
    a.add(poly([(x + w * 0.32, y + h), (x + w * 0.48, y + h), (x + w * 0.44, y + h + 16), (x + w * 0.28, y + h + 15)],
               fill))
    mag = icon["mag"]
    if mag == "curved":
        a.add(poly([(x + w * 0.6, y + h), (x + w * 0.72, y + h), (x + w * 0.84, y + h + 15), (x + w * 0.72, y + h + 18)], accent))
    elif mag in ("straight", "box"):
        a.add(rect(x + w * 0.6, y + h, 8, 14 if mag == "straight" else 8, accent))
    a.add(rect(x, y, w, h, fill, rx=2))
    if icon.get("wood"):
        a.add(rect(x + w * 0.62, y + 2, w * 0.36, h - 4, wood, rx=1, stroke=None))
    if icon.get("scope"):
        a.add(rect(x + 10, y - 9, 26, 8, accent, rx=3))
    if icon.get("pump"):
        a.add(rect(x + w - 6, y + h - 2, 22, 6, accent, rx=2))
    a.add(line(x + 3, y + 3, x + w - 3, y + 3, "#ffffff", 1.5, opacity=0.8))
    if not icon["stock"]:
        # Pistols fill the icon's height like the long guns do.
        a.parts = ['  <g transform="translate(-36 -18) scale(1.6)">'] + a.parts + ["  </g>"]
    return a


def knife_icon(blade):
    a = Art(128, 48)
    a.add(path("M8 24 Q40 12 78 16 L84 16 L84 30 L40 30 Q20 30 8 24 Z", blade))
    a.add(rect(82, 12, 6, 22, "#9aa0a7", rx=2))
    a.add(rect(88, 18, 32, 11, "#3a3d42", rx=4))
    a.add(line(18, 22, 76, 20, "#ffffff", 1.5, opacity=0.9))
    return a


def pickaxe_icon():
    a = Art(128, 48)
    a.add(rect(60, 8, 8, 38, "#c9a27a", rx=2))
    a.add(path("M18 18 Q64 -2 110 18 L106 22 Q64 8 22 22 Z", HUD_WHITE))
    return a


def grenade_icon(name):
    a = Art(48, 48)
    acc = HUD_ACCENT[name]
    a.add(rect(13, 15, 22, 29, HUD_WHITE, rx=9))
    a.add(rect(13, 24, 22, 8, acc, rx=0, sw=1.5))
    a.add(rect(18, 7, 12, 9, "#b9bec5", rx=2))
    a.add(path("M30 10 Q40 6 40 16", "none", stroke=INK, sw=4))
    a.add(path("M30 10 Q40 6 40 16", "none", stroke="#b9bec5", sw=2))
    if name == "flashbang":
        for i in range(3):
            a.add(line(17 + 7 * i, 36, 17 + 7 * i, 41, "#8d949c", 2))
    return a


def c4_icon():
    a = Art(64, 48)
    a.add(rect(6, 12, 52, 28, HUD_WHITE, rx=3))
    for x in (10, 20, 30):
        a.add(rect(x, 14, 8, 24, "#c9cdb0", rx=2, sw=1.5))
    a.add(rect(40, 16, 14, 10, INK, rx=1, stroke=None))
    a.add(circle(47, 33, 3.5, "#e02020", sw=1.5))
    return a


# ---------------------------------------------------------------- HUD widgets

def button():
    """A round touch button: translucent disc, light ring, a shade at the bottom-right (128 x 128)."""
    a = Art(128, 128)
    g = a.grad("btn", [(0, "#ffffff", 0.42), (1, "#ffffff", 0.16)], cx="35%", cy="30%", r="75%")
    a.add(circle(64, 64, 58, g, stroke="#ffffff", sw=5, extra='stroke-opacity="0.85"'))
    a.add(circle(64, 64, 61.5, "none", stroke=INK, sw=2, opacity=0.5))
    return a


def stick_base():
    """The move stick's base (160 x 160): a faint disc, a ring and four direction notches."""
    a = Art(160, 160)
    g = a.grad("stk", [(0, "#ffffff", 0.05), (0.8, "#ffffff", 0.16), (1, "#ffffff", 0.26)], r="50%")
    a.add(circle(80, 80, 74, g, stroke="#ffffff", sw=4, extra='stroke-opacity="0.7"'))
    a.add(circle(80, 80, 77, "none", stroke=INK, sw=2, opacity=0.45))
    for pts in (((80, 12), (72, 24), (88, 24)), ((80, 148), (72, 136), (88, 136)),
                ((12, 80), (24, 72), (24, 88)), ((148, 80), (136, 72), (136, 88))):
        a.add(poly(pts, "#ffffff", stroke=INK, sw=1, opacity=0.8))
    return a


def stick_knob():
    """The stick's knob (96 x 96): an opaque light disc the thumb covers."""
    a = Art(96, 96)
    g = a.grad("knob", [(0, "#ffffff", 0.95), (1, "#c9ced6", 0.85)], cx="40%", cy="35%", r="70%")
    a.add(circle(48, 48, 44, g, stroke=INK, sw=3, opacity=0.9))
    a.add(circle(48, 48, 30, "none", stroke="#9aa2ad", sw=2, opacity=0.8))
    return a


def panel():
    return Art(16, 16).add('<rect x="0" y="0" width="16" height="16" fill="#ffffff"/>')


def crosshair():
    a = Art(32, 32)
    for d in ("M16 3v9M16 20v9M3 16h9M20 16h9",):
        a.add(f'<path d="{d}" stroke="{INK}" stroke-width="4" fill="none" stroke-linecap="round"/>')
        a.add(f'<path d="{d}" stroke="#ffffff" stroke-width="2" fill="none" stroke-linecap="round"/>')
    a.add(circle(16, 16, 1.5, "#ffffff", stroke=INK, sw=1))
    return a


def stick_figure(d, head_y):
    a = Art(48, 48)
    for colour, w in ((INK, 7), ("#ffffff", 4)):
        a.add(f'<path d="{d}" stroke="{colour}" stroke-width="{w}" fill="none" stroke-linecap="round" '
              f'stroke-linejoin="round"/>')
    a.add(circle(24, head_y, 5, "#ffffff", stroke=INK, sw=1.5))
    return a


def hud_icon(kind):
    """White glyphs (48 x 48) for the action buttons."""
    a = Art(48, 48)
    def stroke(d, w=4):
        a.add(f'<path d="{d}" stroke="{INK}" stroke-width="{w + 3}" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
        a.add(f'<path d="{d}" stroke="#ffffff" stroke-width="{w}" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    if kind == "fire":
        stroke("M24 6v10M24 32v10M6 24h10M32 24h10")
        a.add(circle(24, 24, 9, "none", stroke="#ffffff", sw=3))
        a.add(circle(24, 24, 3, "#ffffff", stroke=INK, sw=1))
    elif kind == "reload":
        stroke("M36 16 A14 14 0 1 0 38 28")
        a.add(poly([(31, 10), (41, 12), (37, 21)], "#ffffff", sw=1.5))
    elif kind == "second":
        stroke("M12 36 L30 18 M26 14 L34 22", 5)
        a.add(poly([(30, 12), (40, 8), (36, 18)], "#ffffff", sw=1.5))
    elif kind == "look":
        stroke("M6 24 Q24 8 42 24 Q24 40 6 24 Z", 3)
        a.add(circle(24, 24, 5, "#ffffff", stroke=INK, sw=1.5))
    elif kind == "defuse":
        stroke("M14 34 L30 18", 5)
        stroke("M28 12 Q36 8 38 16 L32 22", 4)
    elif kind in ("zoom_in", "zoom_out"):
        a.add(circle(20, 20, 12, "none", stroke=INK, sw=7))
        a.add(circle(20, 20, 12, "none", stroke="#ffffff", sw=4))
        stroke("M29 29 L41 41", 5)
        stroke("M14 20h12" + ("M20 14v12" if kind == "zoom_in" else ""), 3)
    elif kind == "cancel":
        stroke("M14 14 L34 34 M34 14 L14 34", 5)
    elif kind == "layout":
        stroke("M24 6v36M6 24h36", 3)
        for pts in (((24, 3), (18, 11), (30, 11)), ((24, 45), (18, 37), (30, 37)),
                    ((3, 24), (11, 18), (11, 30)), ((45, 24), (37, 18), (37, 30))):
            a.add(poly(pts, "#ffffff", stroke=INK, sw=1.5))
    return a


def hurt_mark():
    a = Art(160, 48)
    g = a.grad("hurt", [(0, "#ff5a4a", 1), (1, "#a01010", 1)], radial=False, x1="0", y1="0", x2="0", y2="1")
    a.add(path("M8 44 Q80 -4 152 44 Q80 22 8 44 Z", g, stroke=INK, sw=1.5))
    return a


# ---------------------------------------------------------------- effects

def tracer():
    a = Art(6, 80)
    g = a.grad("tr", [(0, "#fffbe0", 1), (0.25, "#ffd760", 0.95), (1, "#ff9a2a", 0)], radial=False,
               x1="0", y1="0", x2="0", y2="1")
    a.add(rect(1, 0, 4, 80, g, rx=2, stroke=None))
    return a


def muzzle_flash():
    a = Art(40, 48)
    g = a.grad("mf", [(0, "#ffffff", 1), (0.35, "#ffe27a", 1), (1, "#ff8a1c", 0)], cx="50%", cy="60%", r="50%")
    a.add(poly([(20, 0), (25, 20), (38, 14), (28, 28), (36, 44), (20, 34), (4, 44), (12, 28), (2, 14), (15, 20)],
               g, stroke=None))
    a.add(circle(20, 30, 5, "#ffffff", stroke=None, opacity=0.9))
    return a


def blood_splat():
    a = Art(48, 48)
    rng = random.Random(11)
    a.add(path("M24 8 Q34 10 36 20 Q44 26 36 34 Q30 42 22 38 Q10 40 10 30 Q4 20 14 16 Q16 8 24 8 Z", BLOOD,
               stroke=None, opacity=0.9))
    for _ in range(7):
        ang = rng.uniform(0, 2 * math.pi)
        d = rng.uniform(15, 21)
        a.add(circle(24 + d * math.cos(ang), 24 + d * math.sin(ang), rng.uniform(1.2, 2.6), BLOOD, stroke=None,
                     opacity=0.9))
    a.add(path("M18 18 Q24 14 30 18", "none", stroke="#b0302a", sw=2, opacity=0.6))
    return a


def impact_mark():
    a = Art(18, 18)
    g = a.grad("imp", [(0, "#000000", 0.95), (0.45, "#1a1a1a", 0.8), (0.7, "#d8d2c4", 0.5), (1, "#d8d2c4", 0)],
               cx="50%", cy="50%", r="50%")
    a.add(circle(9, 9, 9, g, stroke=None))
    return a


def explosion(stage):
    """Three frames that the blast shows in turn: the flash, the fireball, the last smoke."""
    size = {"flash": 200, "fireball": 320, "smoke": 360}[stage]
    a = Art(size, size)
    c = size / 2
    rng = random.Random({"flash": 1, "fireball": 2, "smoke": 3}[stage])
    if stage == "flash":
        g = a.grad("ex", [(0, "#ffffff", 1), (0.4, "#fff3b0", 1), (1, "#ffb23a", 0)], cx="50%", cy="50%", r="50%")
        a.add(circle(c, c, c, g, stroke=None))
        return a
    if stage == "fireball":
        g = a.grad("ex", [(0, FIRE["core"], 1), (0.45, FIRE["mid"], 1), (0.8, FIRE["outer"], 0.9), (1, "#5a1a08", 0)],
                   cx="45%", cy="45%", r="50%")
        for _ in range(9):
            ang, d = rng.uniform(0, 2 * math.pi), rng.uniform(0.25, 0.42) * size
            a.add(circle(c + d * math.cos(ang) * 0.7, c + d * math.sin(ang) * 0.7, size * 0.2, g, stroke=None))
        a.add(circle(c, c, size * 0.32, g, stroke=None))
        return a
    g = a.grad("ex", [(0, "#3a3430", 0.85), (0.7, "#2a2622", 0.6), (1, "#2a2622", 0)], cx="50%", cy="50%", r="50%")
    for _ in range(10):
        ang, d = rng.uniform(0, 2 * math.pi), rng.uniform(0.2, 0.38) * size
        a.add(circle(c + d * math.cos(ang) * 0.7, c + d * math.sin(ang) * 0.7, size * 0.18, g, stroke=None))
    return a


def scorch():
    a = Art(240, 240)
    g = a.grad("sc", [(0, "#0d0b0a", 0.85), (0.6, "#1b1613", 0.55), (1, "#1b1613", 0)], cx="50%", cy="50%", r="50%")
    a.add(circle(120, 120, 120, g, stroke=None))
    rng = random.Random(5)
    for _ in range(14):
        ang = rng.uniform(0, 2 * math.pi)
        r0, r1 = 30, rng.uniform(80, 115)
        a.add(line(120 + r0 * math.cos(ang), 120 + r0 * math.sin(ang), 120 + r1 * math.cos(ang),
                   120 + r1 * math.sin(ang), "#0d0b0a", rng.uniform(3, 7), opacity=0.5))
    return a


def flash_burst():
    a = Art(240, 240)
    g = a.grad("fl", [(0, "#ffffff", 1), (0.3, "#ffffff", 0.95), (1, "#dff0ff", 0)], cx="50%", cy="50%", r="50%")
    a.add(circle(120, 120, 120, g, stroke=None))
    for k in range(8):
        ang = k * math.pi / 4
        a.add(line(120, 120, 120 + 118 * math.cos(ang), 120 + 118 * math.sin(ang), "#ffffff", 6, opacity=0.8))
    return a


def flames():
    """One fire cell: a ring of flame tongues around a hot core (100 x 100 = the cell's width)."""
    a = Art(100, 100)
    glow = a.grad("fg", [(0, FIRE["mid"], 0.55), (1, FIRE["outer"], 0)], cx="50%", cy="50%", r="50%")
    a.add(circle(50, 50, 50, glow, stroke=None))
    rng = random.Random(7)
    for k in range(9):
        ang = k * 2 * math.pi / 9 + rng.uniform(-0.2, 0.2)
        d = rng.uniform(16, 26)
        x, y = 50 + d * math.cos(ang), 50 + d * math.sin(ang)
        r = rng.uniform(9, 13)
        a.add(path(f"M{x:.1f} {y - r * 1.6:.1f} Q{x + r:.1f} {y - r * 0.2:.1f} {x + r * 0.7:.1f} {y + r * 0.6:.1f} "
                   f"Q{x:.1f} {y + r * 1.1:.1f} {x - r * 0.7:.1f} {y + r * 0.6:.1f} Q{x - r:.1f} {y - r * 0.2:.1f} "
                   f"{x:.1f} {y - r * 1.6:.1f} Z", FIRE["outer"], stroke=None, opacity=0.9))
        a.add(circle(x, y + r * 0.1, r * 0.5, FIRE["mid"], stroke=None))
    a.add(circle(50, 50, 14, FIRE["mid"], stroke=None))
    a.add(circle(50, 50, 8, FIRE["core"], stroke=None))
    return a


def smoke_cloud():
    """A cloud eight units across (radius 4, the smoke's collider): an opaque core, puffy rim."""
    a = Art(800, 800)
    rng = random.Random(3)
    core = a.grad("sm", [(0, "#c9ccd1", 1), (0.75, "#b4b8be", 1), (1, "#a7abb2", 0)], cx="50%", cy="50%", r="50%")
    puff = a.grad("pf", [(0, "#d3d6da", 1), (0.6, "#bfc3c8", 0.95), (1, "#aeb2b8", 0)], cx="40%", cy="35%", r="60%")
    a.add(circle(400, 400, 330, core, stroke=None))
    for k in range(14):
        ang = k * 2 * math.pi / 14 + rng.uniform(-0.1, 0.1)
        d = rng.uniform(250, 290)
        a.add(circle(400 + d * math.cos(ang), 400 + d * math.sin(ang), rng.uniform(95, 120), puff, stroke=None))
    for _ in range(8):
        ang, d = rng.uniform(0, 2 * math.pi), rng.uniform(40, 200)
        a.add(circle(400 + d * math.cos(ang), 400 + d * math.sin(ang), rng.uniform(110, 160), puff, stroke=None))
    return a


# ---------------------------------------------------------------- the map

# Floors are seamless tiles eight units square (few pieces per floor); the loader lays them over each
# floor region.
FLOOR_TILE = 8 * PPU


def floor_concrete():
    a = Art(FLOOR_TILE, FLOOR_TILE)
    c = CONCRETE
    rng = random.Random(21)
    a.add(f'<rect x="0" y="0" width="{FLOOR_TILE}" height="{FLOOR_TILE}" fill="{c["base"]}"/>')
    slab = 2 * PPU
    n = FLOOR_TILE // slab
    for i in range(n):
        for j in range(n):
            tone = [c["light"], c["base"], c["base"], c["dark"], c["base"]][(i * 3 + j * 2) % 5]
            a.add(f'<rect x="{i * slab + 3}" y="{j * slab + 3}" width="{slab - 6}" height="{slab - 6}" fill="{tone}" opacity="0.3"/>')
            # Lit top-left, shaded bottom-right edges of each slab.
            a.add(line(i * slab + 3, j * slab + 3, i * slab + slab - 3, j * slab + 3, "#7a7c80", 2, "butt", 0.6))
            a.add(line(i * slab + 3, j * slab + 3, i * slab + 3, j * slab + slab - 3, "#7a7c80", 2, "butt", 0.6))
    for k in range(n + 1):
        a.add(line(0, k * slab, FLOOR_TILE, k * slab, c["seam"], 4, "butt"))
        a.add(line(k * slab, 0, k * slab, FLOOR_TILE, c["seam"], 4, "butt"))
    for _ in range(600):
        x, y = rng.uniform(4, FLOOR_TILE - 4), rng.uniform(4, FLOOR_TILE - 4)
        a.add(f'<circle cx="{x:.0f}" cy="{y:.0f}" r="{rng.uniform(0.8, 2.2):.1f}" fill="{rng.choice([c["dark"], c["light"]])}" opacity="0.7"/>')
    for x, y in ((60, 250), (500, 120), (260, 620), (640, 470)):
        a.add(path(f"M{x} {y} l30 22 l14 -4 l26 28 l20 4", "none", stroke=c["seam"], sw=2))
    return a


def floor_metal():
    a = Art(FLOOR_TILE, FLOOR_TILE)
    c = METAL
    a.add(f'<rect x="0" y="0" width="{FLOOR_TILE}" height="{FLOOR_TILE}" fill="{c["base"]}"/>')
    step = 40
    for j in range(FLOOR_TILE // step):
        for i in range(FLOOR_TILE // step):
            x, y = i * step + step / 2, j * step + step / 2
            flip = (i + j) % 2
            dx, dy = (10, 3) if flip else (3, 10)
            a.add(f'<polygon points="{x - dx},{y + dy} {x + dx},{y - dy} {x + dx + 1.5},{y - dy + 1.5} {x - dx + 1.5},{y + dy + 1.5}" fill="{c["dark"]}"/>')
            a.add(f'<polygon points="{x - dx},{y + dy} {x + dx},{y - dy} {x + dx - 1},{y - dy - 1} {x - dx - 1},{y + dy - 1}" fill="{c["light"]}"/>')
    plate = 2 * PPU
    n = FLOOR_TILE // plate
    for k in range(n + 1):
        a.add(line(0, k * plate, FLOOR_TILE, k * plate, c["seam"], 5, "butt"))
        a.add(line(k * plate, 0, k * plate, FLOOR_TILE, c["seam"], 5, "butt"))
    for i in range(n):
        for j in range(n):
            for rx, ry in ((10, 10), (plate - 10, 10), (10, plate - 10), (plate - 10, plate - 10)):
                x, y = i * plate + rx, j * plate + ry
                a.add(circle(x, y, 4, c["light"], stroke=c["seam"], sw=1.5))
    return a


def floor_wood():
    a = Art(FLOOR_TILE, FLOOR_TILE)
    c = PLANK
    rng = random.Random(31)
    a.add(f'<rect x="0" y="0" width="{FLOOR_TILE}" height="{FLOOR_TILE}" fill="{c["base"]}"/>')
    board = 50
    for j in range(FLOOR_TILE // board):
        y = j * board
        offset = (j * 130) % 400
        tone = [c["base"], c["light"], c["dark"], c["base"]][j % 4]
        a.add(f'<rect x="0" y="{y}" width="{FLOOR_TILE}" height="{board}" fill="{tone}" opacity="0.6"/>')
        for k in range(5):
            gy = y + rng.uniform(8, board - 8)
            a.add(path(f"M0 {gy:.0f} Q{FLOOR_TILE / 2} {gy + rng.uniform(-4, 4):.0f} {FLOOR_TILE} {gy:.0f}", "none",
                       stroke=c["dark"], sw=1.2, opacity=0.5))
        a.add(line(0, y, FLOOR_TILE, y, c["seam"], 3, "butt"))
        a.add(line(0, y + 2.5, FLOOR_TILE, y + 2.5, c["light"], 1.2, "butt", 0.5))
        for x in (offset, offset + 400):
            x %= FLOOR_TILE
            a.add(line(x, y, x, y + board, c["seam"], 3, "butt"))
            for nx in (x + 8,):
                a.add(circle(nx, y + 12, 2, c["seam"], stroke=None))
                a.add(circle(nx, y + board - 12, 2, c["seam"], stroke=None))
    return a


def flat(colour, alpha=None):
    """A small flat sprite that the loader stretches over a shape."""
    a = Art(4, 4)
    o = f' opacity="{alpha}"' if alpha is not None else ""
    return a.add(f'<rect x="0" y="0" width="4" height="4" fill="{colour}"{o}/>')


# Wall edges: a strip 0.14 units deep that the loader lays along each side, stretched along it (the
# strip is the same all along its length, so stretching never shows). The outline is on its outer
# (top) side.
EDGE = 14


def wall_edge(colour):
    a = Art(4, EDGE)
    a.add(f'<rect x="0" y="0" width="4" height="{EDGE}" fill="{colour}"/>')
    a.add(f'<rect x="0" y="0" width="4" height="3" fill="{INK}"/>')
    return a


def crate(c, military=False):
    a = Art(100, 100)
    g = a.grad("cr", [(0, c["light"], 1), (1, c["base"], 1)], radial=False, x1="0", y1="0", x2="1", y2="1")
    a.add(rect(2, 2, 96, 96, g, rx=3, sw=3))
    a.add(rect(10, 10, 80, 80, "none", stroke=c["dark"], sw=3))
    if military:
        a.add(rect(16, 40, 68, 20, c["dark"], rx=2, stroke=None, opacity=0.8))
        a.add(rect(22, 45, 56, 10, c["light"], rx=1, stroke=None, opacity=0.5))
    else:
        a.add(line(14, 14, 86, 86, c["dark"], 9, "butt"))
        a.add(line(14, 14, 86, 86, c["light"], 4, "butt", 0.7))
        for x in (30, 50, 70):
            a.add(line(x, 10, x, 90, c["dark"], 1.5, "butt", 0.6))
    a.add(line(4, 4, 96, 4, "#ffffff", 2, "butt", 0.35))
    a.add(line(4, 4, 4, 96, "#ffffff", 2, "butt", 0.35))
    a.add(line(96, 6, 96, 96, "#000000", 3, "butt", 0.3))
    a.add(line(6, 96, 96, 96, "#000000", 3, "butt", 0.3))
    return a


def pillar():
    a = Art(100, 100)
    g = a.grad("pl", [(0, WALL["lit"], 1), (0.6, WALL["top"], 1), (1, WALL["shade"], 1)], cx="35%", cy="30%", r="75%")
    a.add(circle(50, 50, 48, g, sw=3))
    a.add(circle(50, 50, 34, "none", stroke=WALL["shade"], sw=2, opacity=0.6))
    return a


def round_shadow():
    a = Art(100, 100)
    return a.add(circle(50, 50, 50, SHADOW, stroke=None, opacity=SHADOW_ALPHA))


def fence():
    """A wire fence along its length: a rail with its outline (4 x 12, stretched along it)."""
    a = Art(4, 12)
    a.add(f'<rect x="0" y="0" width="4" height="12" fill="{INK}"/>')
    a.add(f'<rect x="0" y="3" width="4" height="6" fill="#9aa2ab"/>')
    a.add(f'<rect x="0" y="3" width="4" height="2" fill="#c9d0d8"/>')
    return a


# ---------------------------------------------------------------- the table of files

def sprites():
    out = {}
    for side in ("ct", "t", "neutral"):
        out[f"characters/{side}.svg"] = character(side, side)
        out[f"characters/{side}_body.svg"] = body(side)
    for name, g in GUNS.items():
        out[f"items/hand/{name}.svg"] = gun_in_hand(name, g)
        out[f"items/{name}.svg"] = gun_icon(GUN_ICONS[name])
    out["items/hand/ct_knife.svg"] = knife_in_hand("#c8d0d8", "#2a2a2a")
    out["items/hand/pickaxe.svg"] = pickaxe_in_hand()
    out["items/ct_knife.svg"] = knife_icon(HUD_WHITE)
    out["items/pickaxe.svg"] = pickaxe_icon()
    for name in HUD_ACCENT:
        out[f"items/hand/{name}.svg"] = grenade_in_hand(name)
        out[f"items/world/{name}.svg"] = grenade_world(name)
        out[f"items/{name}.svg"] = grenade_icon(name)
    out["items/c4.svg"] = c4_icon()
    out["items/world/c4.svg"] = c4_world(False)
    out["items/world/c4_lit.svg"] = c4_world(True)
    out["effects/tracer.svg"] = tracer()
    out["effects/muzzle_flash.svg"] = muzzle_flash()
    out["effects/blood.svg"] = blood_splat()
    out["effects/hit_point.svg"] = impact_mark()
    for stage in ("flash", "fireball", "smoke"):
        out[f"effects/explosion_{stage}.svg"] = explosion(stage)
    out["effects/scorch.svg"] = scorch()
    out["effects/flash_burst.svg"] = flash_burst()
    out["effects/fire.svg"] = flames()
    out["effects/smoke_cloud.svg"] = smoke_cloud()
    out["effects/white.svg"] = flat("#ffffff")
    out["hud/button.svg"] = button()
    out["hud/panel.svg"] = panel()
    out["hud/crosshair.svg"] = crosshair()
    out["hud/walk.svg"] = stick_figure("M24 15v14M24 29l-7 14M24 29l6 14M24 19l-8 8M24 19l8 6", 9)
    out["hud/squat.svg"] = stick_figure("M24 23v10M24 33l-9 2l2 8M24 33l8 1l-1 9M24 26l-8 5M24 26l8 4", 17)
    out["hud/hurt_mark.svg"] = hurt_mark()
    for kind in ("fire", "reload", "second", "look", "defuse", "cancel", "layout", "zoom_in", "zoom_out"):
        out[f"hud/icon_{kind}.svg"] = hud_icon(kind)
    out["map/floor_concrete.svg"] = floor_concrete()
    out["map/floor_metal.svg"] = floor_metal()
    out["map/floor_wood.svg"] = floor_wood()
    out["map/wall_top.svg"] = flat(WALL["top"])
    out["map/wall_edge_lit.svg"] = wall_edge(WALL["lit"])
    out["map/wall_edge_shade.svg"] = wall_edge(WALL["shade"])
    out["map/shadow.svg"] = flat(SHADOW, SHADOW_ALPHA)
    out["map/crate.svg"] = crate(CRATE)
    out["map/crate_military.svg"] = crate(AMMO_BOX, military=True)
    out["map/pillar.svg"] = pillar()
    out["map/round_shadow.svg"] = round_shadow()
    out["map/fence.svg"] = fence()
    # Last, so that the gradient numbering of the sprites above stays as it was.
    out["hud/stick_base.svg"] = stick_base()
    out["hud/stick_knob.svg"] = stick_knob()
    out["menu/background.svg"] = menu_background()
    out["menu/button.svg"] = menu_button()
    out["menu/panel.svg"] = menu_panel()
    return out


def write_sprites():
    for rel, art in sprites().items():
        write(f"sprites/{rel}", str(art))


# ---------------------------------------------------------------- menus

def placed(art, x, y, w, rot=0):
    """`art` as a group scaled to width `w` with its centre at (x, y), turned by `rot` degrees.
    Groups rather than nested SVG elements: the game's rasteriser draws only the former."""
    k = w / art.w
    return (f'<g transform="translate({x:.1f} {y:.1f}) rotate({rot}) scale({k:.3f}) '
            f'translate({-art.w / 2:.1f} {-art.h / 2:.1f})">{art.body()}</g>')


def menu_background():
    """The main menu's backdrop (1920 x 1080): a bomb site at night seen from above, a
    counter-terrorist and a terrorist facing off across the planted bomb, darkened towards the left
    where the menu's buttons stand."""
    W, H = 1920, 1080
    a = Art(W, H)
    a.add(f'<rect x="0" y="0" width="{W}" height="{H}" fill="#1b1d21"/>')
    c = CONCRETE
    slab = 180
    for i in range(W // slab + 1):
        for j in range(H // slab + 1):
            tone = [c["light"], c["base"], c["dark"], c["base"], c["base"]][(i * 3 + j * 2) % 5]
            a.add(rect(i * slab + 4, j * slab + 4, slab - 8, slab - 8, tone, stroke=None, opacity=0.55))
    for x, y, w, rot, kind in ((1010, 170, 150, 4, "crate"), (1160, 190, 120, -8, "mil"), (1700, 880, 160, 12, "crate"),
                               (1530, 960, 110, 0, "mil"), (900, 930, 130, -5, "crate")):
        art = crate(CRATE) if kind == "crate" else crate(AMMO_BOX, military=True)
        a.add(f'<rect x="{x - w / 2 + 10:.0f}" y="{y - w / 2 + 12:.0f}" width="{w}" height="{w}" fill="#000" '
              f'opacity="{SHADOW_ALPHA}" transform="rotate({rot} {x} {y})"/>')
        a.add(placed(art, x, y, w, rot))
    # The bomb site's painted letter and the bomb's light.
    a.add(f'<circle cx="1390" cy="560" r="230" fill="none" stroke="#d9822b" stroke-width="10" '
          f'stroke-dasharray="40 26" opacity="0.45"/>')
    glow = a.grad("glow", [(0, "#ff4a3a", 0.55), (1, "#ff4a3a", 0)], cx="50%", cy="50%", r="50%")
    a.add(circle(1390, 560, 150, glow, stroke=None))
    a.add(placed(c4_world(True), 1390, 560, 110, -18))
    # The two sides, each with a gun in hand, facing the bomb.
    for side, x, y, face, gun in (("ct", 1090, 700, 62, "m4a4"), ("t", 1690, 400, 242, "ak47")):
        a.add(f'<g transform="rotate({face} {x} {y})">' + placed(character(side, side), x, y, 190) +
              placed(gun_in_hand(gun, GUNS[gun]), x, y - 89, 190) + "</g>")
    # A tracer between them, the one shot of the picture.
    a.add(line(1130, 650, 1650, 440, "#ffe9a8", 4, opacity=0.7))
    # Darken the left for the buttons, and the edges all round.
    shade = a.grad("shade", [(0, "#0d0e11", 0.96), (0.45, "#0d0e11", 0.78), (1, "#0d0e11", 0.1)],
                   radial=False, x1="0", y1="0", x2="1", y2="0")
    a.add(f'<rect x="0" y="0" width="{W}" height="{H}" fill="{shade}"/>')
    vig = a.grad("vig", [(0.55, "#000000", 0), (1, "#000000", 0.65)], cx="60%", cy="50%", r="75%")
    a.add(f'<rect x="0" y="0" width="{W}" height="{H}" fill="{vig}"/>')
    return a


def menu_button():
    """A menu button (480 x 104): a dark plate with a lit top edge; drawn stretched to its widget."""
    a = Art(480, 104)
    g = a.grad("mb", [(0, "#3a4150", 0.95), (1, "#232831", 0.95)], radial=False, x1="0", y1="0", x2="0", y2="1")
    a.add(rect(3, 3, 474, 98, g, rx=16, stroke="#8fa0b8", sw=3))
    a.add(line(20, 8, 460, 8, "#ffffff", 2, opacity=0.3))
    return a


def menu_panel():
    """A prompt's or a list's plate (400 x 240), translucent."""
    a = Art(400, 240)
    a.add(rect(4, 4, 392, 232, "#15181e", rx=18, stroke="#8fa0b8", sw=4, opacity=0.94))
    return a


# ---------------------------------------------------------------- preview of a map

def nested(art, x, y, w, h, rot=0, cx=None, cy=None, opacity=None):
    """`art` drawn over the rectangle (x, y, w, h) in preview pixels, stretched, turned about (cx, cy)."""
    t = f' transform="rotate({rot:.2f} {cx:.2f} {cy:.2f})"' if rot else ""
    o = f' opacity="{opacity}"' if opacity is not None else ""
    return (f'<g{t}{o}><svg x="{x:.2f}" y="{y:.2f}" width="{w:.2f}" height="{h:.2f}" '
            f'viewBox="0 0 {art.w} {art.h}" preserveAspectRatio="none">{art.body()}</svg></g>')


def preview(map_path, out_path, scale=24):
    """A top view of a map laid out as the loader lays it (rectangles only; other shapes flat),
    with a character of each side at the spawn points, for judging the art by eye."""
    art = sprites()
    m = json.load(open(map_path))
    tile, H, W = m["tilewidth"], m["height"], m["width"]
    px = scale / tile  # preview pixels per Tiled pixel
    body = [f'<rect width="{W * scale}" height="{H * scale}" fill="#202225"/>']
    under, over, actors = [], [], []

    def layers(ls):
        for l in ls:
            if l["type"] == "group":
                yield from layers(l["layers"])
            elif l["type"] == "objectgroup":
                role = next((p["value"] for p in l.get("properties", []) if p["name"] == "role"), l["name"])
                yield role.lower(), l

    def prop(o, name):
        return next((p["value"] for p in o.get("properties", []) if p["name"] == name), None)

    U = scale  # preview pixels per world unit
    for role, l in layers(m["layers"]):
        for o in l["objects"]:
            x, y, w, h = o["x"] * px, o["y"] * px, o.get("width", 0) * px, o.get("height", 0) * px
            if role == "floors":
                look = art.get(f"map/floor_{prop(o, 'footsteps')}.svg", art["map/floor_concrete.svg"])
                tw = FLOOR_TILE / PPU * U
                for i in range(max(1, math.ceil(w / tw - 1e-6))):
                    for j in range(max(1, math.ceil(h / tw - 1e-6))):
                        tx = min(x + i * tw, x + w - tw) if w >= tw else x
                        ty = min(y + j * tw, y + h - tw) if h >= tw else y
                        body.append(nested(look, tx, ty, min(tw, w), min(tw, h)))
            elif role in ("walls", "obstacles"):
                if "polygon" in o or "polyline" in o:
                    pts = " ".join(f"{x + p['x'] * px:.1f},{y + p['y'] * px:.1f}" for p in o.get("polygon", o.get("polyline", [])))
                    if "polygon" in o:
                        under.append(f'<polygon points="{pts}" fill="#000" opacity="{SHADOW_ALPHA}" transform="translate(4 4)"/>')
                        over.append(f'<polygon points="{pts}" fill="{WALL["top"]}" stroke="{INK}" stroke-width="3"/>')
                    else:
                        over.append(f'<polyline points="{pts}" fill="none" stroke="{INK}" stroke-width="5"/>'
                                    f'<polyline points="{pts}" fill="none" stroke="#9aa2ab" stroke-width="2.5"/>')
                elif o.get("ellipse"):
                    under.append(nested(art["map/round_shadow.svg"], x + 4, y + 4, w, h))
                    over.append(nested(art["map/pillar.svg"], x, y, w, h))
                else:
                    under.append(nested(art["map/shadow.svg"], x + 0.18 * U, y + 0.18 * U, w, h))
                    if role == "obstacles":
                        kind = "crate_military" if (o["id"] % 3 == 0) else "crate"
                        over.append(nested(art[f"map/{kind}.svg"], x, y, w, h))
                    else:
                        e = EDGE / PPU * U
                        over.append(nested(art["map/wall_top.svg"], x, y, w, h))
                        for ex, ey, ew, eh, c in ((x, y + h - e, w, e, WALL["shade"]), (x + w - e, y, e, h, WALL["shade"]),
                                                  (x, y, w, e, WALL["lit"]), (x, y, e, h, WALL["lit"])):
                            over.append(f'<rect x="{ex:.1f}" y="{ey:.1f}" width="{ew:.1f}" height="{eh:.1f}" fill="{c}"/>')
                        over.append(f'<rect x="{x:.1f}" y="{y:.1f}" width="{w:.1f}" height="{h:.1f}" fill="none" stroke="{INK}" stroke-width="1.5"/>')
            elif role in ("site", "warmup", "respawn"):
                side = {"CT": "ct", "T": "t"}.get(o.get("name"), None) if role == "site" else None
                face = prop(o, "facing") or 0
                cx, cy = x, y
                if role == "site" and o.get("name") == "Bomb":
                    c4 = art["items/world/c4_lit.svg"]
                    actors.append(nested(c4, cx - c4.w / PPU * U / 2, cy - c4.h / PPU * U / 2, c4.w / PPU * U, c4.h / PPU * U))
                    continue
                if side is None:
                    continue
                ch, hand = art[f"characters/{side}.svg"], art["items/hand/ak47.svg" if side == "t" else "items/hand/m4a4.svg"]
                s = 0.64 * U
                actors.append(f'<g transform="rotate({face} {cx:.1f} {cy:.1f})">' +
                              nested(ch, cx - s / 2, cy - s / 2, s, s) +
                              nested(hand, cx - 0.32 * U, cy - 0.3 * U - 0.48 * U, 0.64 * U, 0.96 * U) + "</g>")
    # A smoke, a fire and a blast, so the effects can be judged on the floor too.
    fx = [("effects/smoke_cloud.svg", 40, 12, 8), ("effects/fire.svg", 14, 27, 1.6), ("effects/fire.svg", 15.2, 27.6, 1.6),
          ("effects/explosion_fireball.svg", 64, 40, 3.2), ("effects/scorch.svg", 70, 40, 2.4),
          ("characters/ct_body.svg", 44, 31, 0.8), ("characters/t_body.svg", 47, 27, 0.8)]
    effects = []
    for rel, wx, wy, size in fx:
        a = art[rel]
        sx = size * U
        effects.append(nested(a, wx * U - sx / 2, (H - wy) * U - sx / 2, sx, sx))
    text = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W * scale}" height="{H * scale}">\n' +
            "\n".join(body + under + effects[4:] + over + actors + effects[:4]) + "\n</svg>\n")
    with open(out_path, "w") as f:
        f.write(text)
    print(f"wrote {out_path}")


def sheet(out_path):
    """Every character with every item in hand, large and at phone size, on each floor."""
    art = sprites()
    hands = [k for k in art if k.startswith("items/hand/")]
    floors = ["map/floor_concrete.svg", "map/floor_metal.svg", "map/floor_wood.svg"]
    big, small = 4.0, 0.8  # preview pixels per sprite pixel
    cell = 96 * big
    parts = []
    for fi, fl in enumerate(floors):
        parts.append(nested(art[fl], 0, fi * 2 * cell, len(hands) * cell, 2 * cell))
    for fi in range(3):
        for row, side in enumerate(("ct", "t")):
            for i, h in enumerate(hands):
                x, y = i * cell, (fi * 2 + row) * cell
                sc = big if fi == 0 else small
                ox, oy = x + cell / 2, y + cell / 2
                parts.append(nested(art[f"characters/{side}.svg"], ox - 32 * sc, oy - 32 * sc, 64 * sc, 64 * sc))
                parts.append(nested(art[h], ox - 32 * sc, oy - 30 * sc - 48 * sc, 64 * sc, 96 * sc))
    with open(out_path, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{len(hands) * cell}" height="{6 * cell}">' +
                "".join(parts) + "</svg>")
    print(f"wrote {out_path}")


def main(argv):
    write_sprites()
    if "--sheet" in argv:
        sheet(argv[argv.index("--sheet") + 1])
    if "--preview" in argv:
        scale = int(argv[argv.index("--scale") + 1]) if "--scale" in argv else 24
        preview(os.path.join(ROOT, "maps", "foundry.tmj"), argv[argv.index("--preview") + 1], scale)


if __name__ == "__main__":
    main(sys.argv[1:])
