#!/usr/bin/env python3
"""Writes the first map, "foundry", as a Tiled JSON map (assets/maps/foundry.tmj).

    python3 tools/gen_map.py            # writes assets/maps/foundry.tmj

The layout is written here in world units (x right, y up, origin at the map's bottom-left corner,
one 32-pixel tile per unit) and converted to Tiled's pixels (y down) on output; docs/map-authoring.md
has the conventions. The output is deterministic: run it after changing a table below and commit
what it writes. The map can also be edited in the Tiled editor directly afterwards.

Layout, 80 x 60 units, a 3 x 3 block of rooms joined by doors four units wide:

    +--------------+--------------+--------------+
    | A site       | A long       | upper yard   |
    | (metal)      | (catwalk)    |              |
    +---- door ----+---- door ----+---- door ----+
    | west hall    | mid (wood)   | east hall    |
    +---- door ----+---- door ----+---- door ----+
    | lower yard   | B tunnel     | B site       |
    |              |              | (metal)      |
    +--------------+--------------+--------------+

Site A is entered from A long and the west hall, site B from the B tunnel and the east hall.
"""
import json
import math
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
OUT = os.path.join(ROOT, "maps", "foundry.tmj")

WIDTH, HEIGHT, TILE = 80, 60, 32
# Spawn points keep this much room from every solid shape (a character is about a unit wide).
CLEARANCE = 0.9

# ---------------------------------------------------------------- layout (world units)

def wall_line(horizontal, at, start, end, gaps):
    """A one-unit wall along x (horizontal) or y from start to end, leaving the door gaps open."""
    pieces, cursor = [], start
    for g0, g1 in sorted(gaps) + [(end, end)]:
        if g0 > cursor:
            pieces.append((cursor, at, g0 - cursor, 1) if horizontal else (at, cursor, 1, g0 - cursor))
        cursor = g1
    return pieces


WALLS = [
    # The outer wall.
    (0, 0, 80, 1), (0, 59, 80, 1), (0, 1, 1, 58), (79, 1, 1, 58),
]
# Column walls (between left, middle and right rooms), full height between the outer walls.
WALLS += wall_line(False, 27, 1, 59, [(9, 13), (28, 32), (50, 54)])
WALLS += wall_line(False, 52, 1, 59, [(14, 18), (29, 33), (44, 48)])
# Row walls, split by the column walls.
for x0, x1, gap in [(1, 27, (11, 15)), (28, 52, (38, 42)), (53, 79, (64, 68))]:
    WALLS += wall_line(True, 38, x0, x1, [gap])
for x0, x1, gap in [(1, 27, (6, 10)), (28, 52, (42, 46)), (53, 79, (62, 66))]:
    WALLS += wall_line(True, 21, x0, x1, [gap])
# Inner walls: a nook on A site, the west hall's divider, a screen in the upper yard, B site's ledge.
WALLS += [(19, 39, 1, 5), (14, 26, 1, 8), (62, 49, 8, 1), (56, 12, 4, 1)]

# Polygon walls: an L-shaped block in A long and the cut corner at its far end.
WALL_POLYGONS = [
    [(33, 43), (40, 43), (40, 45), (35, 45), (35, 50), (33, 50)],
    [(44, 59), (52, 59), (52, 51)],
]
# Edge-chain walls: the fence in the B tunnel.
WALL_CHAINS = [
    [(32, 5), (38, 5), (42, 9)],
]

# Boxes to hide behind.
CRATES = [
    (6, 44, 2, 2), (15, 50, 3, 2), (21, 43, 2, 2), (4, 54, 2, 2),      # A site
    (33, 33, 2, 2), (45, 25, 2, 2), (36, 24, 2, 1),                    # mid
    (5, 25, 2, 2), (20, 33, 2, 2),                                     # west hall
    (58, 52, 2, 2), (70, 44, 2, 3), (74, 55, 2, 2),                    # upper yard
    (57, 34, 2, 2), (72, 26, 2, 2),                                    # east hall
    (6, 6, 3, 2), (18, 14, 2, 2), (22, 4, 2, 2),                       # lower yard
    (46, 12, 2, 2),                                                    # B tunnel
    (58, 6, 2, 2), (66, 10, 3, 2), (73, 4, 2, 2), (71, 15, 2, 2),      # B site
]
# Round pillars: (centre x, centre y, radius).
PILLARS = [(40, 30, 1.2), (66, 30, 1.0)]

# Floors: (x, y, w, h, footstep set). Later ones lie on top of earlier ones.
FLOORS = [
    (0, 0, 80, 60, "concrete"),
    (1, 39, 26, 20, "metal"),      # A site
    (53, 1, 26, 20, "metal"),      # B site
    (28, 22, 24, 16, "wood"),      # mid
]

SITES = {
    "A": dict(
        Bomb=[(11, 47), (17, 46), (10, 53)],
        T=[(5, 42), (24, 56), (14, 57), (25, 46), (3, 50)],
        CT=[(31, 47), (42, 48), (47, 44), (8, 30), (22, 27), (12, 35)],
    ),
    "B": dict(
        Bomb=[(64, 7), (69, 14), (76, 9)],
        T=[(55, 3), (77, 19), (62, 18), (77, 3), (57, 16)],
        CT=[(40, 15), (47, 6), (34, 18), (60, 30), (74, 33), (68, 35)],
    ),
}

WARMUP = [(4, 17), (14, 9), (24, 18), (34, 12), (48, 18), (60, 26), (76, 36), (56, 44), (76, 48), (43, 55),
          (20, 30), (40, 35)]
RESPAWN = [(3, 3), (25, 9), (30, 19), (50, 9), (54, 36), (77, 24), (64, 57), (30, 57), (3, 36), (25, 24),
           (49, 29), (8, 57)]

# Labels for the editor (a decoration layer): (x, y, text).
NOTES = [(2, 58, "A site"), (29, 58, "A long"), (54, 58, "upper yard"), (2, 37, "west hall"), (29, 37, "mid"),
         (54, 37, "east hall"), (2, 20, "lower yard"), (29, 20, "B tunnel"), (54, 20, "B site")]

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


def clearance(p):
    """Distance from p to the nearest solid shape (0 inside one)."""
    best = float("inf")
    for x, y, w, h in WALLS + CRATES:
        corners = [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]
        if inside_polygon(p, corners):
            return 0
        best = min(best, *(dist_to_segment(p, corners[i], corners[(i + 1) % 4]) for i in range(4)))
    for pts in WALL_POLYGONS:
        if inside_polygon(p, pts):
            return 0
        best = min(best, *(dist_to_segment(p, pts[i], pts[(i + 1) % len(pts)]) for i in range(len(pts))))
    for pts in WALL_CHAINS:
        best = min(best, *(dist_to_segment(p, pts[i], pts[i + 1]) for i in range(len(pts) - 1)))
    for cx, cy, r in PILLARS:
        best = min(best, max(0, math.hypot(p[0] - cx, p[1] - cy) - r))
    return best


def check_points():
    groups = [("warm-up", WARMUP), ("respawn", RESPAWN)]
    for site, g in SITES.items():
        groups += [(f"site {site} {name}", pts) for name, pts in g.items()]
    for what, pts in groups:
        for p in pts:
            if not (1 < p[0] < WIDTH - 1 and 1 < p[1] < HEIGHT - 1):
                raise SystemExit(f"{what} point {p} is outside the map")
            if clearance(p) < CLEARANCE:
                raise SystemExit(f"{what} point {p} is too close to a wall or box ({clearance(p):.2f})")

# ---------------------------------------------------------------- Tiled output

def facing(frm, to):
    """The facing (clockwise degrees, 0 = up the screen, as Tiled turns objects) from `frm` towards `to`."""
    dx, dy = to[0] - frm[0], to[1] - frm[1]
    world = math.degrees(math.atan2(-dx, dy))  # counter-clockwise, y up
    return round(-world, 1) % 360


class Writer:
    def __init__(self):
        self.next_object = 1
        self.next_layer = 1

    def px(self, v):
        return round(v * TILE, 3)

    def obj(self, name, x, y, **extra):
        """An object whose origin is the world point (x, y)."""
        o = {"id": self.next_object, "name": name, "type": "", "rotation": 0, "visible": True,
             "x": self.px(x), "y": self.px(HEIGHT - y), "width": 0, "height": 0}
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
                        text={"text": label, "wrap": True, "pixelsize": 20, "color": "#b0b0b0"})

    def layer(self, name, role, objects, **extra):
        l = {"id": self.next_layer, "name": name, "type": "objectgroup", "draworder": "index", "opacity": 1,
             "visible": True, "x": 0, "y": 0, "objects": objects,
             "properties": [{"name": "role", "type": "string", "value": role}]}
        l.update(extra)
        self.next_layer += 1
        return l


def centre(pts):
    return (sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts))


def build():
    w = Writer()
    ground = {"id": w.next_layer, "name": "ground", "type": "tilelayer", "width": WIDTH, "height": HEIGHT,
              "x": 0, "y": 0, "opacity": 1, "visible": True, "data": [0] * (WIDTH * HEIGHT)}
    w.next_layer += 1
    floors = w.layer("floors", "floors", [w.rect(f"{s} floor", x, y, fw, fh,
                                                 [{"name": "footsteps", "type": "string", "value": s}])
                                          for x, y, fw, fh, s in FLOORS], color="#6a8caf")
    walls = w.layer("walls", "walls",
                    [w.rect("wall", *r) for r in WALLS] + [w.shape("wall", p, "polygon") for p in WALL_POLYGONS] +
                    [w.shape("fence", p, "polyline") for p in WALL_CHAINS], color="#404040")
    obstacles = w.layer("obstacles", "obstacles",
                        [w.rect("crate", *r) for r in CRATES] + [w.circle("pillar", *c) for c in PILLARS],
                        color="#a0702a")
    site_layers = []
    for name, groups in SITES.items():
        bomb = centre(groups["Bomb"])
        objects = [w.point("Bomb", p) for p in groups["Bomb"]]
        # Defenders look away from the bomb, towards the entrances; the retakers look at it.
        objects += [w.point("T", p, facing(p, (2 * p[0] - bomb[0], 2 * p[1] - bomb[1]))) for p in groups["T"]]
        objects += [w.point("CT", p, facing(p, bomb)) for p in groups["CT"]]
        site_layers.append(w.layer(name, "site", objects))
    sites = {"id": w.next_layer, "name": "sites", "type": "group", "opacity": 1, "visible": True, "x": 0, "y": 0,
             "layers": site_layers}
    w.next_layer += 1
    middle = (WIDTH / 2, HEIGHT / 2)
    warmup = w.layer("warmup", "warmup",
                     [w.point(f"warm-up {i + 1}", p, facing(p, middle)) for i, p in enumerate(WARMUP)])
    respawn = w.layer("respawn", "respawn",
                      [w.point(f"respawn {i + 1}", p, facing(p, middle)) for i, p in enumerate(RESPAWN)])
    notes = w.layer("notes", "decoration", [w.text(x, y, t) for x, y, t in NOTES])
    return {
        "compressionlevel": -1,
        "width": WIDTH, "height": HEIGHT, "tilewidth": TILE, "tileheight": TILE,
        "infinite": False, "orientation": "orthogonal", "renderorder": "right-down",
        "backgroundcolor": "#2b2b2b",
        "layers": [ground, floors, walls, obstacles, sites, warmup, respawn, notes],
        "nextlayerid": w.next_layer, "nextobjectid": w.next_object,
        "properties": [{"name": "name", "type": "string", "value": "foundry"}],
        "tiledversion": "1.10.2", "tilesets": [], "type": "map", "version": "1.10",
    }


def main():
    check_points()
    data = build()
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    text = json.dumps(data, indent=1, ensure_ascii=False)
    # Keep the tile layer's row of zeros on one line, as Tiled does.
    with open(OUT, "w", encoding="utf-8") as f:
        f.write(compact_data(text) + "\n")
    solid = len(WALLS) + len(WALL_POLYGONS) + len(WALL_CHAINS) + len(CRATES) + len(PILLARS)
    print(f"wrote {os.path.relpath(OUT)}: {solid} solid shapes, {len(FLOORS)} floors, "
          f"{sum(len(p) for g in SITES.values() for p in g.values())} site points, {len(WARMUP)} warm-up points, "
          f"{len(RESPAWN)} respawn points")


def compact_data(text):
    start = text.find('"data": [')
    if start < 0:
        return text
    end = text.find("]", start)
    body = text[start + len('"data": ['):end]
    return text[:start] + '"data": [' + ",".join(v.strip() for v in body.split(",")) + text[end:]


if __name__ == "__main__":
    main()
