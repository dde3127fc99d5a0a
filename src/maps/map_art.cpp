#include "maps/map_art.h"

#include <algorithm>
#include <cmath>

#include "platform/core/assets.h"
#include "platform/core/load_error.h"
#include "platform/core/log.h"
#include "platform/render/mesh.h"
#include "platform/render/sprite_renderer.h"

namespace maps {

using common::Color;
using common::Vec2;
using common::Vec3;
using platform::GameObject;

namespace {

// The light comes from the top-left: edges facing it are lit, and shadows fall to the bottom-right.
const Vec2 kLight{-0.70710678f, 0.70710678f};
constexpr Vec2 kShadowOffset{0.15f, -0.15f};
// The flat colours of shapes drawn as meshes (polygons), the same as the sprites' (docs/art.md).
constexpr Color kWallTop{0x8f / 255.0f, 0x8b / 255.0f, 0x82 / 255.0f, 1};
constexpr Color kCrateTop{0xa0 / 255.0f, 0x70 / 255.0f, 0x3a / 255.0f, 1};
constexpr Color kShadow{0, 0, 0, 0.35f};

Vec2 Turned(Vec2 v, float degrees) {
    const float r = degrees * float(M_PI) / 180.0f, c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The rotation that turns a sprite's up axis onto `dir`.
float RotationTo(Vec2 dir) {
    return std::atan2(-dir.x, dir.y) * 180.0f / float(M_PI);
}

float SignedArea(const std::vector<Vec2>& p) {
    float a = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Vec2 u = p[i], v = p[(i + 1) % p.size()];
        a += u.x * v.y - v.x * u.y;
    }
    return a / 2;
}

float Turn(Vec2 o, Vec2 a, Vec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Ear clipping of a simple counter-clockwise outline; indices into it, three per triangle.
std::vector<int> Triangulate(const std::vector<Vec2>& p) {
    std::vector<int> left(p.size()), out;
    for (size_t i = 0; i < p.size(); ++i) left[i] = int(i);
    while (left.size() > 3) {
        bool cut = false;
        for (size_t i = 0; i < left.size() && !cut; ++i) {
            const int a = left[(i + left.size() - 1) % left.size()], b = left[i],
                      c = left[(i + 1) % left.size()];
            if (Turn(p[size_t(a)], p[size_t(b)], p[size_t(c)]) <= 1e-9f) continue;
            bool inside = false;
            for (int k : left) {
                if (k == a || k == b || k == c) continue;
                const Vec2 q = p[size_t(k)];
                if (Turn(p[size_t(a)], p[size_t(b)], q) >= 0 && Turn(p[size_t(b)], p[size_t(c)], q) >= 0 &&
                    Turn(p[size_t(c)], p[size_t(a)], q) >= 0) {
                    inside = true;
                    break;
                }
            }
            if (inside) continue;
            out.insert(out.end(), {a, b, c});
            left.erase(left.begin() + long(i));
            cut = true;
        }
        if (!cut) break;  // not simple after all: what is left stays undrawn
    }
    if (left.size() == 3) out.insert(out.end(), {left[0], left[1], left[2]});
    return out;
}

void AddMesh(GameObject& o, const std::vector<Vec2>& ccw, Vec2 shift, Color color, int order) {
    auto& filter = o.AddComponent<platform::MeshFilter>();
    for (Vec2 v : ccw) filter.mesh->vertices.push_back(Vec3(v + shift, 0));
    filter.mesh->triangles = Triangulate(ccw);
    auto& r = o.AddComponent<platform::MeshRenderer>();
    r.color = color;
    r.sortingOrder = order;
}

// A box collider's outline, counter-clockwise in its object's space.
std::vector<Vec2> BoxOutline(const platform::BoxCollider2D& box) {
    const Vec2 lo = box.offset() - box.size() * 0.5f, hi = box.offset() + box.size() * 0.5f;
    return {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
}

}  // namespace

platform::SpriteRef MapArt::Sprite(std::string_view name) {
    const std::string path = std::string(kArtFolder) + "/" + std::string(name) + ".svg";
    try {
        return platform::Assets::Load<platform::Sprite>(path);
    } catch (const platform::LoadError& e) {
        // Art never keeps a map from playing; say once per map what is missing.
        if (told_.insert(path).second)
            platform::LogWarning("map art missing, drawn without it: {}", e.what());
        return nullptr;
    }
}

GameObject& MapArt::Piece(GameObject& parent, const char* name, const platform::SpriteRef& sprite,
                          Vec2 centre, Vec2 size, float rotation, const char* layer, int order) {
    GameObject& g = create_(name, &parent);
    g.layer = parent.layer;
    g.transform().SetLocalPosition(Vec3(centre, 0));
    g.transform().SetLocalRotation(rotation);
    if (sprite) {
        const Vec2 native = sprite->size();
        g.transform().SetLocalScale(Vec3(size.x / native.x, size.y / native.y, 1));
        auto& r = g.AddComponent<platform::SpriteRenderer>();
        r.sprite = sprite;
        r.sortingLayer = layer;
        r.sortingOrder = order;
    }
    return g;
}

void MapArt::Floor(const platform::Collider2D& shape, std::string_view look, int index) {
    GameObject& floor = shape.gameObject();
    platform::SpriteRef tile = Sprite("floor_" + std::string(look));
    if (!tile && look != kDefaultFloorLook) tile = Sprite("floor_" + std::string(kDefaultFloorLook));
    const int order = kFloorOrder + index;
    const auto* box = dynamic_cast<const platform::BoxCollider2D*>(&shape);
    if (!box || !tile) {
        // Circles and polygons get the floor's flat colour.
        std::vector<Vec2> outline;
        if (auto* poly = dynamic_cast<const platform::PolygonCollider2D*>(&shape)) outline = poly->points();
        if (auto* circle = dynamic_cast<const platform::CircleCollider2D*>(&shape))
            for (int k = 0; k < 32; ++k)
                outline.push_back(shape.offset() + Turned({circle->radius(), 0}, float(k) * 360.0f / 32));
        if (box) outline = BoxOutline(*box);
        if (SignedArea(outline) < 0) std::reverse(outline.begin(), outline.end());
        if (outline.size() >= 3)
            AddMesh(create_("Tile", &floor), outline, {}, Color{0.36f, 0.37f, 0.38f, 1}, order);
        return;
    }
    // Whole tiles from the region's top-left; the last row and column end on the region's edge (over
    // the tile before it, like a tile cut to fit), so nothing is drawn outside the region.
    const Vec2 size = box->size(), t = tile->size();
    const Vec2 lo = box->offset() - size * 0.5f, hi = box->offset() + size * 0.5f;
    const int nx = std::max(1, int(std::ceil(size.x / t.x - 1e-4f)));
    const int ny = std::max(1, int(std::ceil(size.y / t.y - 1e-4f)));
    const Vec2 piece{std::min(t.x, size.x), std::min(t.y, size.y)};
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const float x = std::min(lo.x + float(i) * t.x, hi.x - piece.x) + piece.x / 2;
            const float y = std::max(hi.y - float(j) * t.y, lo.y + piece.y) - piece.y / 2;
            Piece(floor, "Tile", tile, {x, y}, piece, 0, kFloorLayer, order);
        }
}

void MapArt::Outline(GameObject& parent, const std::vector<Vec2>& ccw, bool closed, int order) {
    platform::SpriteRef lit = Sprite("wall_edge_lit"), shade = Sprite("wall_edge_shade");
    if (!lit || !shade) return;
    const float worldRotation = parent.transform().rotation();
    // Thin shapes keep some top between their edges.
    const float depth = lit->size().y;
    const size_t n = ccw.size(), edges = closed ? n : n - 1;
    // At a corner sharper than a right angle an edge strip starts back from it, so it stays inside.
    auto cutBack = [&](size_t corner, float d) {
        if (!closed) return 0.0f;
        const Vec2 v = ccw[corner], toPrev = (ccw[(corner + n - 1) % n] - v).Normalized(),
                   toNext = (ccw[(corner + 1) % n] - v).Normalized();
        const float cosine = common::Dot(toPrev, toNext);
        const bool convex = common::Cross(toNext, toPrev) > 0;
        if (!convex || cosine <= 0) return 0.0f;
        const float angle = std::acos(std::min(cosine, 1.0f));
        return angle > 1e-3f ? d / std::tan(angle) : 0.0f;
    };
    for (size_t i = 0; i < edges; ++i) {
        const Vec2 a = ccw[i], b = ccw[(i + 1) % n];
        const float len = (b - a).Length();
        if (len < 1e-4f) continue;
        const Vec2 along = (b - a) * (1 / len), out{along.y, -along.x};
        const float d = std::min(depth, len / 2);
        const float s0 = cutBack(i, d), s1 = cutBack((i + 1) % n, d);
        if (len - s0 - s1 < 1e-3f) continue;
        const bool facesLight = common::Dot(Turned(out, worldRotation), kLight) > 0;
        // Inside the outline, its outer side on the edge.
        Piece(parent, "Edge", facesLight ? lit : shade, a + along * ((len + s0 - s1) / 2) - out * (d / 2),
              {len - s0 - s1, d}, RotationTo(out), kWallsLayer, order + (facesLight ? 2 : 1));
    }
}

void MapArt::Solid(const platform::Collider2D& shape, bool obstacle, long seed, std::string_view look) {
    GameObject& solid = shape.gameObject();
    // A look names the sprite drawn over a box or a circle; without one (or without its sprite) the
    // default for the shape stands.
    auto top = [&](const char* fallback) {
        platform::SpriteRef chosen = look.empty() ? nullptr : Sprite(look);
        return chosen ? chosen : Sprite(fallback);
    };
    const Vec2 shadowShift = Turned(kShadowOffset, -solid.transform().rotation());
    if (auto* box = dynamic_cast<const platform::BoxCollider2D*>(&shape)) {
        const Vec2 size = box->size(), c = box->offset();
        Piece(solid, "Shadow", Sprite("shadow"), c + shadowShift, size, 0, kDecalsLayer, kShadowOrder);
        if (obstacle) {
            // One crate over the whole box.
            Piece(solid, "Top", top(seed % 3 == 0 ? "crate_military" : "crate"), c, size, 0, kWallsLayer,
                  kWallOrder);
            return;
        }
        Piece(solid, "Top", top("wall_top"), c, size, 0, kWallsLayer, kWallOrder);
        Outline(solid, BoxOutline(*box), true, kWallOrder);
        return;
    }
    if (auto* circle = dynamic_cast<const platform::CircleCollider2D*>(&shape)) {
        const Vec2 d{2 * circle->radius(), 2 * circle->radius()};
        Piece(solid, "Shadow", Sprite("round_shadow"), shape.offset() + shadowShift, d, 0, kDecalsLayer,
              kShadowOrder);
        Piece(solid, "Top", top("pillar"), shape.offset(), d, 0, kWallsLayer, kWallOrder);
        return;
    }
    if (auto* poly = dynamic_cast<const platform::PolygonCollider2D*>(&shape)) {
        std::vector<Vec2> ccw = poly->points();
        for (Vec2& p : ccw) p = p + shape.offset();
        if (SignedArea(ccw) < 0) std::reverse(ccw.begin(), ccw.end());
        AddMesh(create_("Shadow", &solid), ccw, shadowShift, kShadow, kShadowOrder);
        AddMesh(create_("Top", &solid), ccw, {}, obstacle ? kCrateTop : kWallTop, kWallOrder);
        Outline(solid, ccw, true, kWallOrder);
        return;
    }
    if (auto* edge = dynamic_cast<const platform::EdgeCollider2D*>(&shape)) {
        // A fence: a rail along each segment, centred on it.
        platform::SpriteRef rail = Sprite("fence");
        if (!rail) return;
        const auto& pts = edge->points();
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            const Vec2 a = pts[i] + shape.offset(), b = pts[i + 1] + shape.offset();
            const float len = (b - a).Length();
            if (len < 1e-4f) continue;
            const Vec2 along = (b - a) * (1 / len);
            const Vec2 size{len + rail->size().y, rail->size().y};
            const float rot = RotationTo({along.y, -along.x});
            Piece(solid, "Shadow", Sprite("shadow"), (a + b) * 0.5f + shadowShift, size, rot, kDecalsLayer,
                  kShadowOrder);
            Piece(solid, "Top", rail, (a + b) * 0.5f, size, rot, kWallsLayer, kWallOrder);
        }
    }
}

}  // namespace maps
