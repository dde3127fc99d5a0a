#!/usr/bin/env python3
"""Writes the maps as Tiled JSON maps (assets/maps/<name>.tmj) and the tileset they share
(assets/maps/velkor.tsj, whose sheet velkor_tiles.png is drawn from the map sprites).

    python3 tools/gen_map.py                         # writes every map and the tileset
    python3 tools/gen_map.py --preview depot x.svg   # a top view of one map with its art

Each layout is written here in world units (x right, y up, origin at the map's bottom-left corner,
one 32-pixel tile per unit) and converted to Tiled's pixels (y down) on output; docs/maps.md has the
conventions. The output is deterministic: run it after changing a table below and commit what it
writes. The maps can also be edited in the Tiled editor directly afterwards. Every spawn point is
checked to keep clear of walls and boxes; `velkor-sim -map NAME -check` checks the rest.

foundry, 80 x 60 units, a 3 x 3 block of rooms joined by doors four units wide:

    +--------------+--------------+--------------+
    | A site       | A long       | upper yard   |
    | (metal)      | (catwalk)    |              |
    +---- door ----+---- door ----+---- door ----+
    | west hall    | mid (wood)   | east hall    |
    +---- door ----+---- door ----+---- door ----+
    | lower yard   | B tunnel     | B site       |
    |              |              | (metal)      |
    +--------------+--------------+--------------+

depot, 84 x 64 units of 4-unit blocks: the sites in the top corners with the counter-terrorists'
yard between them, the terrorists' yard along the bottom, and three ways to each site from it: a
long corridor up the outer edge, a ramp room reached from mid, and mid's two lanes, which open on the
counter-terrorists' yard and so on each site's short door.

    +--------+---+-----------+---+--------+
    | A site |   | CT spawn  |   | B site |
    | metal  +   +-- yard ---+   + wood   |
    |        short           short        |
    +-+--+ +-------+ lane  lane +-------+ +-+--+
    |l|  ramp  |   mid (metal)   |  ramp  |l|
    |o|  room  ====  block   ====  room   |o|
    |n|        |                 |        |n|
    |g+--------+                 +--------+g|
    |            T yard  <>                 |
    +---------------------------------------+
"""
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "assets")
MAPS = os.path.join(ROOT, "maps")
TILE = 32
# Spawn points keep this much room from every solid shape (a character is about a unit wide).
CLEARANCE = 0.9

# ---------------------------------------------------------------- the shared tileset

TILESET = "velkor.tsj"
TILESET_IMAGE = "velkor_tiles.png"
# The tiles, in order (tile id = index): what Tiled paints the ground layer with, and the look a tile
# object takes. A floor tile shows one unit of its floor's texture; the others the whole sprite.
TILES = [
    ("floor_concrete", "concrete"), ("floor_metal", "metal"), ("floor_wood", "wood"),
    ("wall_top", "wall"), ("crate", "crate"), ("crate_military", "crate_military"), ("pillar", "pillar"),
]
GID = {look: i + 1 for i, (_, look) in enumerate(TILES)}


def tileset():
    props = lambda look: [{"name": "look", "type": "string", "value": look}]
    return {
        "type": "tileset", "version": "1.10", "tiledversion": "1.10.2", "name": "velkor",
        "tilewidth": TILE, "tileheight": TILE, "tilecount": len(TILES), "columns": len(TILES),
        "margin": 0, "spacing": 0, "image": TILESET_IMAGE, "imagewidth": TILE * len(TILES), "imageheight": TILE,
        "tiles": [{"id": i, "properties": props(look)} for i, (_, look) in enumerate(TILES)],
    }


def write_tileset_image():
    """The sheet, drawn from the game's own map sprites by rsvg-convert."""
    sys.path.insert(0, HERE)
    import gen_art  # the sprites as gen_art.py writes them
    art = gen_art.sprites()
    parts = []
    for i, (sprite, _) in enumerate(TILES):
        a = art[f"map/{sprite}.svg"]
        # A floor texture spans several units: show one unit of it, as the game lays it.
        view = f"0 0 {gen_art.PPU} {gen_art.PPU}" if sprite.startswith("floor_") else f"0 0 {a.w} {a.h}"
        backing = f'<rect x="{i * TILE}" y="0" width="{TILE}" height="{TILE}" fill="#5c5f63"/>' \
            if not sprite.startswith("floor_") and sprite != "wall_top" else ""
        parts.append(f'{backing}<svg x="{i * TILE}" y="0" width="{TILE}" height="{TILE}" viewBox="{view}" '
                     f'preserveAspectRatio="none">{a.body()}</svg>')
    sheet = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{TILE * len(TILES)}" height="{TILE}">' +
             "".join(parts) + "</svg>")
    out = os.path.join(MAPS, TILESET_IMAGE)
    subprocess.run(["rsvg-convert", "-o", out], input=sheet.encode(), check=True)


# ---------------------------------------------------------------- layouts (world units)

def wall_line(horizontal, at, start, end, gaps):
    """A one-unit wall along x (horizontal) or y from start to end, leaving the door gaps open."""
    pieces, cursor = [], start
    for g0, g1 in sorted(gaps) + [(end, end)]:
        if g0 > cursor:
            pieces.append((cursor, at, g0 - cursor, 1) if horizontal else (at, cursor, 1, g0 - cursor))
        cursor = g1
    return pieces


class Layout:
    """One map: walls (x, y, w, h), wall polygons and chains (point lists), crates (x, y, w, h[, look]),
    pillars (cx, cy, r), floors (x, y, w, h, footsteps), sites {name: {Bomb, T, CT: points}}, warm-up
    and respawn points, and labels for the editor (x, y, text)."""

    def __init__(self, name, width, height, **tables):
        self.name, self.width, self.height = name, width, height
        for key in ("walls", "wall_polygons", "wall_chains", "crates", "pillars", "floors", "sites", "warmup",
                    "respawn", "notes"):
            setattr(self, key, tables.get(key, {} if key == "sites" else []))


def foundry():
    walls = [(0, 0, 80, 1), (0, 59, 80, 1), (0, 1, 1, 58), (79, 1, 1, 58)]  # the outer wall
    # Column walls (between left, middle and right rooms), full height between the outer walls.
    walls += wall_line(False, 27, 1, 59, [(9, 13), (28, 32), (50, 54)])
    walls += wall_line(False, 52, 1, 59, [(14, 18), (29, 33), (44, 48)])
    # Row walls, split by the column walls.
    for x0, x1, gap in [(1, 27, (11, 15)), (28, 52, (38, 42)), (53, 79, (64, 68))]:
        walls += wall_line(True, 38, x0, x1, [gap])
    for x0, x1, gap in [(1, 27, (6, 10)), (28, 52, (42, 46)), (53, 79, (62, 66))]:
        walls += wall_line(True, 21, x0, x1, [gap])
    # Inner walls: a nook on A site, the west hall's divider, a screen in the upper yard, B site's ledge.
    walls += [(19, 39, 1, 5), (14, 26, 1, 8), (62, 49, 8, 1), (56, 12, 4, 1)]
    return Layout(
        "foundry", 80, 60, walls=walls,
        # An L-shaped block in A long and the cut corner at its far end.
        wall_polygons=[[(33, 43), (40, 43), (40, 45), (35, 45), (35, 50), (33, 50)], [(44, 59), (52, 59), (52, 51)]],
        wall_chains=[[(32, 5), (38, 5), (42, 9)]],  # the fence in the B tunnel
        crates=[
            (6, 44, 2, 2), (15, 50, 3, 2), (21, 43, 2, 2), (4, 54, 2, 2),      # A site
            (33, 33, 2, 2), (45, 25, 2, 2), (36, 24, 2, 1),                    # mid
            (5, 25, 2, 2), (20, 33, 2, 2),                                     # west hall
            (58, 52, 2, 2), (70, 44, 2, 3), (74, 55, 2, 2),                    # upper yard
            (57, 34, 2, 2), (72, 26, 2, 2),                                    # east hall
            (6, 6, 3, 2), (18, 14, 2, 2), (22, 4, 2, 2),                       # lower yard
            (46, 12, 2, 2),                                                    # B tunnel
            (58, 6, 2, 2), (66, 10, 3, 2), (73, 4, 2, 2), (71, 15, 2, 2),      # B site
        ],
        pillars=[(40, 30, 1.2), (66, 30, 1.0)],
        floors=[(0, 0, 80, 60, "concrete"), (1, 39, 26, 20, "metal"), (53, 1, 26, 20, "metal"),
                (28, 22, 24, 16, "wood")],
        # Ten players a side: a round takes up to 10 CT, 9 T and 1 Bomb point of its site.
        sites={
            "A": dict(
                Bomb=[(11, 47), (17, 46), (10, 53)],
                T=[(5, 42), (24, 56), (14, 57), (25, 46), (3, 50), (8, 50), (20, 53), (12, 41.5), (23, 50),
                   (17, 41.5)],
                CT=[(31, 47), (42, 48), (47, 44), (8, 30), (22, 27), (12, 35), (30, 55), (38, 55), (4, 33),
                    (25, 31)],
            ),
            "B": dict(
                Bomb=[(64, 7), (69, 14), (76, 9)],
                T=[(55, 3), (77, 19), (62, 18), (77, 3), (57, 16), (60, 10), (66, 3), (72, 9), (66, 18),
                   (75, 14)],
                CT=[(40, 15), (47, 6), (34, 18), (60, 30), (74, 33), (68, 35), (30, 10), (50, 18), (56, 26),
                    (77, 28)],
            ),
        },
        warmup=[(4, 17), (14, 9), (24, 18), (34, 12), (48, 18), (60, 26), (76, 36), (56, 44), (76, 48), (43, 55),
                (20, 30), (40, 35), (10, 50), (22, 47), (64, 12), (70, 6), (44, 45), (66, 55), (8, 28), (70, 30)],
        respawn=[(3, 3), (25, 9), (30, 19), (50, 9), (54, 36), (77, 24), (64, 57), (30, 57), (3, 36), (25, 24),
                 (49, 29), (8, 57), (16, 55), (25, 42), (44, 40), (60, 41), (71, 52), (45, 4), (36, 36), (20, 4)],
        notes=[(2, 58, "A site"), (29, 58, "A long"), (54, 58, "upper yard"), (2, 37, "west hall"), (29, 37, "mid"),
               (54, 37, "east hall"), (2, 20, "lower yard"), (29, 20, "B tunnel"), (54, 20, "B site")],
    )


# depot is laid out on blocks of 4 x 4 units: block (c, r) spans x 4c..4c+4 and, counting rows from
# the top, y 60-4r..64-4r. A solid run is (c0, c1, r0, r1), inclusive.
BLOCK = 4
DEPOT_SOLID = [
    (0, 20, 0, 0), (0, 20, 15, 15), (0, 0, 1, 14), (20, 20, 1, 14),  # the outer blocks
    # A side (left).
    (6, 6, 1, 2),               # between A site and the CT spawn
    (6, 7, 4, 4),               # below A short, the door from the CT yard
    (2, 3, 5, 5), (5, 7, 5, 5),  # A site's south wall: A long comes in at column 1, the ramp at 4
    (2, 2, 6, 11),              # between A long and the ramp room
    (6, 7, 6, 8), (6, 7, 10, 11),  # the ramp room's east wall, open on mid at row 9
    (2, 7, 12, 12),             # the ramp room's south wall
    (10, 10, 8, 10),            # mid's block between its two lanes
    # B side (right): the same plan, but the ramp room opens on mid a row higher.
    (14, 14, 1, 2),
    (13, 14, 4, 4),
    (13, 15, 5, 5), (17, 18, 5, 5),
    (18, 18, 6, 11),
    (13, 14, 6, 7), (13, 14, 9, 11),
    (13, 18, 12, 12),
]


def depot():
    walls = [(BLOCK * c0, 64 - BLOCK * (r1 + 1), BLOCK * (c1 - c0 + 1), BLOCK * (r1 - r0 + 1))
             for c0, c1, r0, r1 in DEPOT_SOLID]
    return Layout(
        "depot", 84, 64, walls=walls,
        wall_polygons=[
            [(4, 60), (4, 55), (9, 60)],          # A site's cut corner
            [(80, 60), (74, 60), (80, 54)],       # B site's
            [(38, 8), (42, 5.5), (46, 8), (42, 10.5)],  # a diamond in the T yard, breaking its long view
        ],
        wall_chains=[[(50, 4), (50, 6.5), (54, 8)]],  # a fence in the T yard
        crates=[
            (8, 54, 2, 2), (14, 49, 3, 2), (19, 56, 2, 2),                                 # A site
            (63, 55, 2, 2, "crate_military"), (70, 48, 2, 3, "crate_military"), (75, 53, 2, 2), (61, 50, 2, 2),  # B
            (33, 30, 2, 2), (47, 22, 2, 2),                                                # mid
            (15, 30, 2, 2), (20, 22, 2, 2), (64, 34, 2, 2), (67, 20, 2, 2),                # ramp rooms
            (32, 55, 2, 2), (50, 56, 2, 2, "crate_military"),                              # CT spawn
            (12, 7, 2, 2), (26, 9, 3, 2), (58, 6, 2, 2), (70, 8, 2, 2),                    # T yard
        ],
        pillars=[(42, 47, 1.2)],  # in the CT yard, in front of mid
        floors=[(0, 0, 84, 64, "concrete"), (32, 16, 20, 28, "metal"), (4, 44, 20, 16, "metal"),
                (60, 44, 20, 16, "wood")],
        sites={
            "A": dict(
                Bomb=[(12, 52), (17, 53), (11, 47)],
                T=[(6, 48), (22.5, 58.5), (22, 46), (15, 58), (9, 57), (19, 51), (13, 45.5), (23, 53), (16, 46),
                   (5.2, 53)],
                CT=[(30, 50), (34, 46), (30, 57), (36, 54), (18, 36), (14, 26), (21, 31), (6, 36), (6, 26),
                    (6, 18)],
            ),
            "B": dict(
                Bomb=[(70, 54), (66, 50), (74, 47)],
                T=[(62, 58), (78, 50), (62, 46), (72, 58), (67, 58), (76, 45.5), (70, 45.5), (65, 53), (75, 51),
                   (78, 47)],
                CT=[(54, 50), (50, 46), (54, 57), (48, 54), (66, 37), (70, 28), (62, 24), (78, 36), (78, 26),
                    (78, 18)],
            ),
        },
        warmup=[(18, 54), (10, 45.5), (42, 57), (38, 50), (46, 50), (66, 56), (74, 45.5), (14, 36), (20, 18),
                (36, 38), (48, 38), (36, 18), (48, 18), (64, 30), (70, 18), (6, 30), (78, 30), (20, 8), (30, 6),
                (54, 10), (66, 6)],
        respawn=[(8, 8), (76, 8), (16, 11), (64, 11), (42, 13), (34, 22), (50, 30), (18, 38), (66, 38), (6, 40),
                 (78, 40), (40, 42), (36, 50), (54, 50.5), (12, 56), (72, 55), (42, 54), (24, 50), (60, 50),
                 (22, 28)],
        notes=[(5, 59, "A site"), (29, 59, "CT spawn"), (61, 59, "B site"), (4.2, 39, "A long"),
               (12.5, 39, "A ramp"), (33, 43, "mid"), (61, 39, "B ramp"), (76.2, 39, "B long"),
               (30, 11, "T yard")],
    )


LAYOUTS = [foundry, depot]

# ---------------------------------------------------------------- checks

def dist_to_segment(p, a, b):
    ax, ay = a
    bx, by = b
    px, py = p
    dx, dy = bx - ax, by - ay
    t = 0 if dx == dy == 0 else max(0, min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def inside_polygon(p, pts):
    x, y = p
    inside = False
    for i in range(len(pts)):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def box_corners(r):
    x, y, w, h = r[:4]
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def clearance(m, p):
    """Distance from p to the nearest solid shape (0 inside one)."""
    best = float("inf")
    for pts in [box_corners(r) for r in m.walls + m.crates] + m.wall_polygons:
        if inside_polygon(p, pts):
            return 0
        best = min(best, *(dist_to_segment(p, pts[i], pts[(i + 1) % len(pts)]) for i in range(len(pts))))
    for pts in m.wall_chains:
        best = min(best, *(dist_to_segment(p, pts[i], pts[i + 1]) for i in range(len(pts) - 1)))
    for cx, cy, r in m.pillars:
        best = min(best, max(0, math.hypot(p[0] - cx, p[1] - cy) - r))
    return best


def check_points(m):
    groups = [("warm-up", m.warmup), ("respawn", m.respawn)]
    for site, g in m.sites.items():
        groups += [(f"site {site} {name}", pts) for name, pts in g.items()]
    for what, pts in groups:
        for p in pts:
            if not (1 < p[0] < m.width - 1 and 1 < p[1] < m.height - 1):
                raise SystemExit(f"{m.name}: {what} point {p} is outside the map")
            if clearance(m, p) < CLEARANCE:
                raise SystemExit(f"{m.name}: {what} point {p} is too close to a wall or box ({clearance(m, p):.2f})")

# ---------------------------------------------------------------- Tiled output

def facing(frm, to):
    """The facing (clockwise degrees, 0 = up the screen, as Tiled turns objects) from `frm` towards `to`."""
    dx, dy = to[0] - frm[0], to[1] - frm[1]
    world = math.degrees(math.atan2(-dx, dy))  # counter-clockwise, y up
    return round(-world, 1) % 360


class Writer:
    def __init__(self, height):
        self.height = height
        self.next_object = 1
        self.next_layer = 1

    def px(self, v):
        return round(v * TILE, 3)

    def obj(self, name, x, y, **extra):
        """An object whose origin is the world point (x, y)."""
        o = {"id": self.next_object, "name": name, "type": "", "rotation": 0, "visible": True,
             "x": self.px(x), "y": self.px(self.height - y), "width": 0, "height": 0}
        o.update(extra)
        self.next_object += 1
        return o

    def rect(self, name, x, y, w, h, props=None):
        # A Tiled rectangle's origin is its top-left corner.
        o = self.obj(name, x, y + h, width=self.px(w), height=self.px(h))
        if props:
            o["properties"] = props
        return o

    def shape(self, name, pts, key):
        ox, oy = pts[0]
        rel = [{"x": self.px(x - ox), "y": self.px(oy - y)} for x, y in pts]
        return self.obj(name, ox, oy, **{key: rel})

    def circle(self, name, cx, cy, r):
        return self.obj(name, cx - r, cy + r, width=self.px(2 * r), height=self.px(2 * r), ellipse=True)

    def point(self, name, p, face=None):
        # Tiled does not turn point objects, so a point's facing is a property.
        o = self.obj(name, p[0], p[1], point=True)
        if face is not None:
            o["properties"] = [{"name": "facing", "type": "float", "value": face}]
        return o

    def text(self, x, y, label):
        return self.obj("", x, y, width=self.px(8), height=self.px(1),
                        text={"text": label, "wrap": True, "pixelsize": 20, "color": "#f0f0f0"})

    def layer(self, name, role, objects, **extra):
        l = {"id": self.next_layer, "name": name, "type": "objectgroup", "draworder": "index", "opacity": 1,
             "visible": True, "x": 0, "y": 0, "objects": objects,
             "properties": [{"name": "role", "type": "string", "value": role}]}
        l.update(extra)
        self.next_layer += 1
        return l


def centre(pts):
    return (sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts))


def ground(m):
    """The editor's picture of the map: each tile painted with what covers its centre (the game draws
    the map from its shapes and ignores this layer)."""
    data = []
    for row in range(m.height):
        for col in range(m.width):
            p = (col + 0.5, m.height - row - 0.5)
            gid = 0
            for x, y, w, h, look in m.floors:
                if x <= p[0] < x + w and y <= p[1] < y + h:
                    gid = GID[look]
            if any(inside_polygon(p, box_corners(r)) for r in m.crates):
                crate = next(r for r in m.crates if inside_polygon(p, box_corners(r)))
                gid = GID[crate[4] if len(crate) > 4 else "crate"]
            if any(math.hypot(p[0] - cx, p[1] - cy) < r for cx, cy, r in m.pillars):
                gid = GID["pillar"]
            if any(inside_polygon(p, box_corners(r)) for r in m.walls) or \
                    any(inside_polygon(p, pts) for pts in m.wall_polygons):
                gid = GID["wall"]
            data.append(gid)
    return data


def build(m):
    w = Writer(m.height)
    tiles = {"id": w.next_layer, "name": "ground", "type": "tilelayer", "width": m.width, "height": m.height,
             "x": 0, "y": 0, "opacity": 0.6, "visible": True, "data": ground(m)}
    w.next_layer += 1
    floors = w.layer("floors", "floors", [w.rect(f"{s} floor", x, y, fw, fh,
                                                 [{"name": "footsteps", "type": "string", "value": s}])
                                          for x, y, fw, fh, s in m.floors], color="#6a8caf")
    walls = w.layer("walls", "walls",
                    [w.rect("wall", *r) for r in m.walls] + [w.shape("wall", p, "polygon") for p in m.wall_polygons] +
                    [w.shape("fence", p, "polyline") for p in m.wall_chains], color="#404040")
    look = lambda r: [{"name": "look", "type": "string", "value": r[4]}] if len(r) > 4 else None
    obstacles = w.layer("obstacles", "obstacles",
                        [w.rect("crate", *r[:4], look(r)) for r in m.crates] +
                        [w.circle("pillar", *c) for c in m.pillars], color="#a0702a")
    site_layers = []
    for name, groups in m.sites.items():
        bomb = centre(groups["Bomb"])
        objects = [w.point("Bomb", p) for p in groups["Bomb"]]
        # Defenders look away from the bomb, towards the entrances; the retakers look at it.
        objects += [w.point("T", p, facing(p, (2 * p[0] - bomb[0], 2 * p[1] - bomb[1]))) for p in groups["T"]]
        objects += [w.point("CT", p, facing(p, bomb)) for p in groups["CT"]]
        site_layers.append(w.layer(name, "site", objects))
    sites = {"id": w.next_layer, "name": "sites", "type": "group", "opacity": 1, "visible": True, "x": 0, "y": 0,
             "layers": site_layers}
    w.next_layer += 1
    middle = (m.width / 2, m.height / 2)
    warmup = w.layer("warmup", "warmup",
                     [w.point(f"warm-up {i + 1}", p, facing(p, middle)) for i, p in enumerate(m.warmup)])
    respawn = w.layer("respawn", "respawn",
                      [w.point(f"respawn {i + 1}", p, facing(p, middle)) for i, p in enumerate(m.respawn)])
    notes = w.layer("notes", "decoration", [w.text(x, y, t) for x, y, t in m.notes])
    return {
        "compressionlevel": -1,
        "width": m.width, "height": m.height, "tilewidth": TILE, "tileheight": TILE,
        "infinite": False, "orientation": "orthogonal", "renderorder": "right-down",
        "backgroundcolor": "#2b2b2b",
        "layers": [tiles, floors, walls, obstacles, sites, warmup, respawn, notes],
        "nextlayerid": w.next_layer, "nextobjectid": w.next_object,
        "properties": [{"name": "name", "type": "string", "value": m.name}],
        "tiledversion": "1.10.2", "tilesets": [{"firstgid": 1, "source": TILESET}], "type": "map",
        "version": "1.10",
    }


def compact_data(text):
    """Keeps the tile layer's numbers on one line per map row, as Tiled does."""
    start = text.find('"data": [')
    if start < 0:
        return text
    end = text.find("]", start)
    body = text[start + len('"data": ['):end]
    return text[:start] + '"data": [' + ",".join(v.strip() for v in body.split(",")) + text[end:]


def write_json(path, data):
    with open(path, "w", encoding="utf-8") as f:
        f.write(compact_data(json.dumps(data, indent=1, ensure_ascii=False)) + "\n")


def main(argv):
    if "--preview" in argv:
        i = argv.index("--preview")
        sys.path.insert(0, HERE)
        import gen_art
        gen_art.preview(os.path.join(MAPS, argv[i + 1] + ".tmj"), argv[i + 2])
        return
    os.makedirs(MAPS, exist_ok=True)
    write_json(os.path.join(MAPS, TILESET), tileset())
    write_tileset_image()
    for make in LAYOUTS:
        m = make()
        check_points(m)
        out = os.path.join(MAPS, m.name + ".tmj")
        write_json(out, build(m))
        solid = len(m.walls) + len(m.wall_polygons) + len(m.wall_chains) + len(m.crates) + len(m.pillars)
        print(f"wrote {os.path.relpath(out)}: {solid} solid shapes, {len(m.floors)} floors, "
              f"{sum(len(p) for g in m.sites.values() for p in g.values())} site points, "
              f"{len(m.warmup)} warm-up points, {len(m.respawn)} respawn points")


if __name__ == "__main__":
    main(sys.argv[1:])
