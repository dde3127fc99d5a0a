/*
 * Draws one frame of the world through OpenGL ES. Draw gathers everything visible into one sorted
 * item list, brings the off-screen camera targets up to date, runs each screen camera over that
 * same list, and puts the canvases and overlay labels on top. Attach has to come first, since it
 * supplies the window and creates the GL-side helpers. Items hold bare pointers to components and
 * cached map shapes, so they are good only for the frame whose Collect built them. Geometry passes
 * through one shared batch, which is submitted once per camera or canvas because each has its own
 * matrix.
 */
#include "client/render/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "client/render/mask_geometry.h"
#include "platform/anim/animator.h"
#include "platform/core/assets.h"
#include "platform/core/game_object.h"
#include "platform/core/layers.h"
#include "platform/core/load_error.h"
#include "platform/physics/collider2d.h"
#include "platform/physics/shape_piece.h"
#include "platform/render/debug_draw.h"
#include "platform/render/mesh.h"
#include "platform/render/particle_effect.h"
#include "platform/render/screen.h"
#include "platform/render/sprite_renderer.h"
#include "platform/ui/overlay.h"
#include "platform/ui/widgets.h"
#include "presentation/camera_follow.h"

namespace client {

using common::Color;
using common::Vec2;
using platform::GameObject;

namespace {

// Sorting layers in drawing order; a layer not listed draws with "Default".
int LayerRank(const std::string& name) {
    static const char* const order[] = {"Background", "Default", "Foreground", "Effects"};
    for (int i = 0; i < 4; ++i)
        if (name == order[i]) return i;
    // The index of "Default" in the table above. Collect also writes this rank as a literal 1 for
    // items that have no sorting layer, so reordering the table means changing both.
    return 1;
}

// Orders of what has no sorting order of its own, among the sprites of "Default".
constexpr int kFloorOrder = -1000, kWallOrder = -900, kShadeOrder = -850, kParticleOrder = 15,
              kDebugOrder = 1000;
constexpr int kParticleCount = 14;
constexpr int kWarmGlyphsPerFrame = 6;

// Shades of the map's own shapes.
constexpr Color kFloorColor{0.20f, 0.22f, 0.20f, 1}, kWallColor{0.55f, 0.56f, 0.60f, 1},
    kObstacleColor{0.45f, 0.36f, 0.26f, 1};

// A camera's rectangle in world space: its centre, unit axes and half extents, plus the upright
// box around it that culling and clipping use.
struct View {
    Vec2 center, right, up;
    float halfW, halfH;
    Vec2 min, max;  // world bounds of the view
};

// Rotation comes in degrees. With orthographicSize 5 and aspect 1.6 the half extents are 8 by 5;
// turned by 90 degrees, the bounds reach 5 to each side in x and 8 in y, which is why all four
// corners are measured.
View ViewOf(const platform::Camera& cam) {
    View v;
    v.center = cam.transform().position().xy();
    const float rot = cam.transform().rotation() * float(M_PI) / 180.0f;
    v.right = {std::cos(rot), std::sin(rot)};
    v.up = {-std::sin(rot), std::cos(rot)};
    v.halfH = cam.orthographicSize;
    v.halfW = cam.orthographicSize * cam.aspect();
    v.min = v.max = v.center;
    for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
            Vec2 c = v.center + v.right * (sx * v.halfW) + v.up * (sy * v.halfH);
            v.min = {std::min(v.min.x, c.x), std::min(v.min.y, c.y)};
            v.max = {std::max(v.max.x, c.x), std::max(v.max.y, c.y)};
        }
    return v;
}

// World to clip space: into the camera's frame, then its half extents to [-1, 1].
std::array<float, 16> WorldMatrix(const View& v) {
    std::array<float, 16> m{};
    // Column-major, so m[0], m[4] and m[12] together make clip x: the dot product of `right` with
    // (point - center), over halfW. Unrotated, with the centre at x = 10 and halfW 8, a point at x
    // = 14 gives 14/8 - 10/8 = 0.5.
    m[0] = v.right.x / v.halfW;
    m[4] = v.right.y / v.halfW;
    m[12] = -(v.right.x * v.center.x + v.right.y * v.center.y) / v.halfW;
    m[1] = v.up.x / v.halfH;
    m[5] = v.up.y / v.halfH;
    m[13] = -(v.up.x * v.center.x + v.up.y * v.center.y) / v.halfH;
    m[10] = 1;
    m[15] = 1;
    return m;
}

// Maps (0,0)..size to [-1, 1] with the origin at the bottom left; on a canvas 1920 wide, x = 480
// becomes -0.5. The size must not be zero in either direction.
std::array<float, 16> CanvasMatrix(Vec2 size) {
    std::array<float, 16> m{};
    m[0] = 2 / size.x;
    m[5] = 2 / size.y;
    m[12] = -1;
    m[13] = -1;
    m[10] = 1;
    m[15] = 1;
    return m;
}

// Touching edges count as overlap, and the 1e30 boxes that Collect gives to unbounded items pass
// for any ordinary view.
bool Overlaps(Vec2 amin, Vec2 amax, Vec2 bmin, Vec2 bmax) {
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y;
}

StencilTest TestOf(platform::SpriteMaskInteraction m) {
    switch (m) {
        case platform::SpriteMaskInteraction::VisibleInsideMask:
            return StencilTest::Inside;
        case platform::SpriteMaskInteraction::VisibleOutsideMask:
            return StencilTest::Outside;
        default:
            return StencilTest::Always;
    }
}

// A small deterministic generator for particle paths, so a spray does not flicker between frames.
struct Hash {
    // The state must start non-zero: shifts and xors of zero stay zero, and every draw would then
    // return 0. The low 24 bits fit a float exactly, so the result lies in [0, 1).
    uint32_t s;
    float Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return float(s & 0xFFFFFF) / float(0x1000000);
    }
};

// An empty list yields an inverted box that overlaps no ordinary one; CollectMap drops shapes
// without triangles before it calls this.
void Bounds(const std::vector<Vec2>& pts, Vec2& mn, Vec2& mx) {
    mn = {1e30f, 1e30f};
    mx = {-1e30f, -1e30f};
    for (Vec2 p : pts) {
        mn = {std::min(mn.x, p.x), std::min(mn.y, p.y)};
        mx = {std::max(mx.x, p.x), std::max(mx.y, p.y)};
    }
}

}  // namespace

Renderer::Renderer(platform::World& world) : world_(world) {}

Renderer::~Renderer() {
    // The members are destroyed after this body, so the context has to be current by then for the
    // GL objects they hold. The window is a bare pointer and must still exist here.
    if (window_) window_->MakeCurrent();
}

Renderer& Renderer::Attach(platform::World& world, Window& window) {
    Renderer& r = world.Get<Renderer>();
    r.window_ = &window;
    // Init makes GL calls, so the context is made current before it.
    window.MakeCurrent();
    r.Init();
    world.Get<platform::Screen>().SetSize(window.width(), window.height(), window.density());
    return r;
}

void Renderer::Init() {
    // The cache doubles as the mark that setup is done, so attaching again does not rebuild the
    // helpers. It is also created before the text drawer, which is built on it.
    if (cache_) return;
    cache_ = std::make_unique<TextureCache>(world_.log());
    batch_ = std::make_unique<Batch>();
    text_ = std::make_unique<TextDrawer>(*cache_, world_.log());
    cache_->Preload("sprites");
    // Painter's order alone decides what covers what. Culling stays off because a mirrored
    // transform reverses a quad's winding, and it must still show.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

void Renderer::SyncScreen() {
    auto& screen = world_.Get<platform::Screen>();
    const int w = window_->width(), h = window_->height();
    // Compared first, so that SetSize runs only on a frame where the window's size has changed.
    if (w != screen.width() || h != screen.height()) screen.SetSize(w, h, window_->density());
}

Renderer::Seen& Renderer::SeenOf(const platform::Object& o) {
    Seen& s = seen_[&o];
    auto life = s.life.lock();
    // Records are keyed by address, and a new object may get the address of a dead one. The life
    // token tells them apart: on a mismatch, which includes a record just created, the record is
    // reset and its clock starts now.
    if (life != o.life()) {
        s = {};
        s.life = o.life();
        s.start = world_.time();
    }
    return s;
}

void Renderer::CollectMap() {
    GameObject* root = world_.FindByName("Map");
    // Triangles are built once per map root and kept, so collider positions are read only when the
    // root changes. The second half covers a map that has gone: if the stored reference already
    // reads null while shapes remain, the code goes on to clear them.
    if (root == mapRoot_.get() && (root || mapShapes_.empty())) return;
    mapRoot_ = root;
    mapShapes_.clear();
    if (!root) return;
    std::vector<platform::Collider2D*> colliders;
    root->GetComponentsInChildren<platform::Collider2D>(colliders, true);
    std::vector<platform::physics_detail::ShapePiece> pieces;
    for (platform::Collider2D* c : colliders) {
        // The map loader dresses a shape with art in its children; the flat shape would lie hidden
        // under it, drawn for nothing.
        if (!c->gameObject().transform().children().empty()) continue;
        const int layer = c->gameObject().layer;
        Color color;
        int order;
        if (layer == platform::Layers::Walls)
            color = kWallColor, order = kWallOrder;
        else if (layer == platform::Layers::Obstacles)
            color = kObstacleColor, order = kWallOrder;
        else if (layer == platform::Layers::Floor)
            color = kFloorColor, order = kFloorOrder;
        else
            continue;
        // The vector is shared by all colliders of the loop, so the previous one's pieces must go.
        pieces.clear();
        c->AppendPieces(platform::physics_detail::Affine2::World(c->transform()), pieces);
        MapShape shape{{}, color, order, {}, {}};
        for (auto& p : pieces) {
            using K = platform::physics_detail::ShapePiece::Kind;
            if (p.kind == K::Polygon) {
                // A fan from point 0, which suits convex pieces: four points give (0,1,2) and
                // (0,2,3).
                for (int i = 1; i + 1 < p.count; ++i)
                    shape.triangles.insert(shape.triangles.end(),
                                           {p.points[0], p.points[size_t(i)], p.points[size_t(i + 1)]});
            } else if (p.kind == K::Circle) {
                // A circle becomes 24 wedges around points[0], 72 points in all.
                constexpr int n = 24;
                for (int i = 0; i < n; ++i) {
                    const float a0 = float(i) * 2 * float(M_PI) / n, a1 = float(i + 1) * 2 * float(M_PI) / n;
                    shape.triangles.insert(
                        shape.triangles.end(),
                        {p.points[0], p.points[0] + Vec2(std::cos(a0), std::sin(a0)) * p.radius,
                         p.points[0] + Vec2(std::cos(a1), std::sin(a1)) * p.radius});
                }
            } else if (p.count == 2) {
                // A two-point piece has no area, so it is widened by 0.06 to each side. From (0,0)
                // to (2,0) the normal is (0, 0.06), giving a strip from y = -0.06 to 0.06.
                const Vec2 a = p.points[0], b = p.points[1];
                const Vec2 n = Vec2(a.y - b.y, b.x - a.x).Normalized() * 0.06f;
                shape.triangles.insert(shape.triangles.end(), {a + n, b + n, b - n, a + n, b - n, a - n});
            }
        }
        if (shape.triangles.empty()) continue;
        Bounds(shape.triangles, shape.min, shape.max);
        mapShapes_.push_back(std::move(shape));
    }
    // Floors first, whatever order the map lists them in.
    std::stable_sort(mapShapes_.begin(), mapShapes_.end(),
                     [](const MapShape& a, const MapShape& b) { return a.order < b.order; });
}

// Returns the sprite an animator names, loading it on first use, or null if it could not be
// loaded.
const platform::Sprite* Renderer::KeyedSprite(std::string_view path) {
    auto it = keyedSprites_.find(path);
    if (it == keyedSprites_.end()) {
        platform::SpriteRef sprite;
        try {
            sprite = platform::Assets::Load<platform::Sprite>(std::string(path));
        } catch (const platform::LoadError& e) {
            // Named once; the object keeps showing its own sprite.
            world_.log().Warning(std::string("animator sprite not drawn: ") + e.what());
        }
        // A failed load is stored too, as null, so later frames neither try the file again nor
        // repeat the warning.
        it = keyedSprites_.emplace(std::string(path), std::move(sprite)).first;
    }
    return it->second.get();
}

// Collect uses this for the culling box and EmitItem for the quad, so both work with the same
// size. It dereferences the renderer's own sprite when no animator overrides it; Collect lets no
// renderer through without one.
const platform::Sprite& Renderer::SpriteOf(const platform::SpriteRenderer& sr) const {
    if (!keyed_.empty()) {
        auto it = keyed_.find(&sr.gameObject());
        if (it != keyed_.end()) return *it->second;
    }
    return *sr.sprite;
}

void Renderer::Collect() {
    items_.clear();
    // The running number breaks ties in the sort, so items of equal layer and order are drawn as
    // they were collected, and std::sort gives the same result every time.
    uint32_t seq = 0;
    CollectMap();
    for (const MapShape& s : mapShapes_)
        items_.push_back({1, s.order, seq++, Kind::Shape, 0, &s, s.min, s.max});
    // One shade serves the whole frame; with several enabled masks that have a visible outside
    // colour, the last one found wins.
    shade_ = {};
    for (platform::SpriteMask* mask : world_.FindObjectsOfType<platform::SpriteMask>())
        if (mask->enabled() && mask->outsideColor.a > 0) shade_ = mask->outsideColor;
    // At order -850 the shade covers the map's floors (-1000) and walls (-900) but lies below
    // sprites of ordinary order. Its box is unbounded because EmitItem fits the quad to each
    // camera.
    if (shade_.a > 0)
        items_.push_back({1, kShadeOrder, seq++, Kind::Shade, 0, nullptr, {-1e30f, -1e30f}, {1e30f, 1e30f}});
    // An animator's current clip picks the sprite its object shows (the bomb's blinking light).
    keyed_.clear();
    // This has to run before the sprite loop, since SpriteOf looks objects up in keyed_ while the
    // boxes are measured. An object whose sprite failed to load gets no entry and keeps its own.
    for (platform::Animator* a : world_.FindObjectsOfType<platform::Animator>()) {
        const std::string_view key = a->currentSprite();
        if (a->enabled() && !key.empty())
            if (const platform::Sprite* s = KeyedSprite(key)) keyed_[&a->gameObject()] = s;
    }
    for (platform::SpriteRenderer* sr : world_.FindObjectsOfType<platform::SpriteRenderer>()) {
        if (!sr->enabled() || !sr->sprite || sr->color.a <= 0) continue;
        const platform::Transform& t = sr->transform();
        const Vec2 h = SpriteOf(*sr).size() * 0.5f;
        Vec2 mn{1e30f, 1e30f}, mx{-1e30f, -1e30f};
        // All four corners are transformed because the object may be turned: a 2 by 1 sprite at 90
        // degrees needs a box 1 wide and 2 high.
        for (Vec2 c : {Vec2(-h.x, h.y), Vec2(h.x, h.y), Vec2(h.x, -h.y), Vec2(-h.x, -h.y)}) {
            const Vec2 w = t.TransformPoint(c);
            mn = {std::min(mn.x, w.x), std::min(mn.y, w.y)};
            mx = {std::max(mx.x, w.x), std::max(mx.y, w.y)};
        }
        items_.push_back({LayerRank(sr->sortingLayer), sr->sortingOrder, seq++, Kind::Sprite,
                          sr->gameObject().layer, sr, mn, mx});
    }
    for (platform::MeshRenderer* mr : world_.FindObjectsOfType<platform::MeshRenderer>()) {
        if (!mr->enabled() || mr->color.a <= 0) continue;
        auto* filter = mr->GetComponent<platform::MeshFilter>();
        // EmitItem dereferences the filter and its mesh without checking again, so this test
        // guards it. The box is left unbounded, as the triangles are clipped to the view when they
        // are emitted.
        if (!filter || !filter->mesh || filter->mesh->triangles.empty()) continue;
        items_.push_back({1,
                          mr->sortingOrder,
                          seq++,
                          Kind::Mesh,
                          mr->gameObject().layer,
                          mr,
                          {-1e30f, -1e30f},
                          {1e30f, 1e30f}});
    }
    for (platform::ParticleEffect* pe : world_.FindObjectsOfType<platform::ParticleEffect>()) {
        if (!pe->isPlaying()) {
            // Dropping the record of a stopped effect makes the next play start from a fresh time.
            seen_.erase(pe);
            continue;
        }
        Seen& s = SeenOf(*pe);
        // A spent effect that still reports playing adds no item but keeps its record; erasing it
        // here would start the spray again on the next frame.
        if (world_.time() - s.start > pe->duration) continue;
        const Vec2 at = pe->transform().position().xy();
        // Half the side of the culling box. A particle travels less than 2 * duration and its quad
        // reaches at most 0.14 further, so 4 units hold the spray for durations up to 1.9.
        const float reach = 4;
        items_.push_back({1, kParticleOrder, seq++, Kind::Particles, pe->gameObject().layer, pe,
                          at - Vec2(reach, reach), at + Vec2(reach, reach)});
    }
    if (auto* debug = world_.Find<platform::DebugDraw>())
        for (const platform::DebugLine& l : debug->lines())
            items_.push_back({1,
                              kDebugOrder,
                              seq++,
                              Kind::Line,
                              0,
                              &l,
                              {std::min(l.from.x, l.to.x), std::min(l.from.y, l.to.y)},
                              {std::max(l.from.x, l.to.x), std::max(l.from.y, l.to.y)}});
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        if (a.layerRank != b.layerRank) return a.layerRank < b.layerRank;
        if (a.order != b.order) return a.order < b.order;
        return a.seq < b.seq;
    });
    // Forget what left the world.
    for (auto it = seen_.begin(); it != seen_.end();) {
        // The key may point to a destroyed object by now, so only the life token is consulted and
        // the pointer is never followed.
        auto life = it->second.life.lock();
        it = life && life->alive ? std::next(it) : seen_.erase(it);
    }
}

void Renderer::Draw() {
    if (!window_) return;
    const auto t0 = std::chrono::steady_clock::now();
    window_->MakeCurrent();
    platform::World::Scope scope(world_);
    SyncScreen();
    // The counters run over the whole frame, so draw calls and vertices in the statistics include
    // captures and canvases.
    batch_->drawCalls = batch_->textureSwitches = batch_->vertices = 0;
    captures_ = 0;
    // The order matters: RenderCaptures draws from the item list, and the screen cameras then show
    // the textures it has just filled.
    Collect();
    RenderCaptures();

    std::vector<platform::Camera*> cams;
    // Cameras with a target texture are left out here because RenderCaptures handles them.
    for (platform::Camera* c : world_.FindObjectsOfType<platform::Camera>())
        if (c->enabled() && !c->targetTexture) cams.push_back(c);
    // Lower depth is drawn first and so lies underneath; equal depths keep the order in which they
    // were found.
    std::stable_sort(cams.begin(), cams.end(), [](const platform::Camera* a, const platform::Camera* b) {
        return a->depth < b->depth;
    });
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    const int w = window_->width(), h = window_->height();
    glViewport(0, 0, w, h);
    // Without a camera nobody would clear the screen, and the canvases would be drawn over old
    // contents.
    if (cams.empty()) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    bool first = true;
    // Sprites of the screen cameras only, not of captures.
    spritesDrawn_ = 0;
    for (platform::Camera* c : cams) {
        // Only the first camera clears the colour; later ones draw over its picture.
        RenderWorld(*c, w, h, first);
        first = false;
    }
    const int screenSprites = spritesDrawn_;
    RenderCanvases(w, h);
    // A few glyphs a frame, after this frame's own text.
    text_->Warm(kWarmGlyphsPerFrame);
    stats_.drawCalls = batch_->drawCalls;
    stats_.textureSwitches = batch_->textureSwitches;
    stats_.sprites = screenSprites;
    stats_.vertices = batch_->vertices;
    stats_.captures = captures_;
    // CPU time spent building and submitting the frame. GL may carry out the commands later, so
    // this is not the GPU's time.
    stats_.submitMicros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void Renderer::RenderCaptures() {
    std::vector<const platform::Texture*> live;
    for (platform::Camera* c : world_.FindObjectsOfType<platform::Camera>(true)) {
        if (!c->targetTexture) continue;
        // Noted before the early exit below, so the target of a camera with nothing new to draw
        // still counts as in use.
        live.push_back(c->targetTexture.get());
        Seen& s = SeenOf(*c);
        // A camera is redrawn only when its render counter differs from the one last seen, so
        // several requests between two frames cost one drawing.
        if (s.count == c->renders()) continue;
        s.count = c->renders();
        const platform::Texture& t = *c->targetTexture;
        glBindFramebuffer(GL_FRAMEBUFFER, cache_->CaptureFramebuffer(t));
        glViewport(0, 0, std::max(t.width, 1), std::max(t.height, 1));
        RenderWorld(*c, t.width, t.height, true);
        ++captures_;
    }
    // A capture copies its camera's target into the texture its sprite shows, so the sprite keeps the
    // frame of the moment it was asked for while the target is drawn again.
    for (auto* csr : world_.FindObjectsOfType<presentation::CameraSpriteRender>(true)) {
        const auto& tex = csr->texture();
        platform::Camera* cam = csr->renderCamera.get();
        if (!tex) continue;
        live.push_back(tex.get());
        Seen& s = SeenOf(*csr);
        if (s.count == tex->captures) continue;
        // The count is stored before the camera is checked, so a request made without a usable
        // target is used up rather than retried.
        s.count = tex->captures;
        if (!cam || !cam->targetTexture) continue;
        const platform::Texture& src = *cam->targetTexture;
        glBindFramebuffer(GL_FRAMEBUFFER, cache_->CaptureFramebuffer(src));
        glBindTexture(GL_TEXTURE_2D, cache_->CaptureTexture(*tex));
        // Copies from the bound framebuffer into the bound texture without scaling. The smaller
        // size is taken each way to stay inside both: a 512 wide source and a 256 wide texture
        // copy the left 256 pixels.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, std::min(src.width, tex->width),
                            std::min(src.height, tex->height));
    }
    // Images and sprites may still show a captured texture after the component that made it has
    // gone, so what they display is added to the list as well.
    for (auto* img : world_.FindObjectsOfType<platform::Image>(true))
        if (img->sprite && img->sprite->texture) live.push_back(img->sprite->texture.get());
    for (auto* sr : world_.FindObjectsOfType<platform::SpriteRenderer>(true))
        if (sr->sprite && sr->sprite->texture) live.push_back(sr->sprite->texture.get());
    cache_->DropUnused(live);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The caller binds the framebuffer and sets the viewport, and Collect must have run for this
// frame. The same items serve every camera; only the culling and the matrix differ.
void Renderer::RenderWorld(const platform::Camera& camera, int width, int height, bool clearColor) {
    (void)width;
    (void)height;
    const View view = ViewOf(camera);
    const Color bg = camera.backgroundColor;
    glClearColor(bg.r, bg.g, bg.b, 1);
    glClearStencil(0);
    // glClear obeys the stencil write mask, so all bits must be writable before the clear. The
    // stencil is cleared for every camera, as the mask's coverage belongs to one view.
    glStencilMask(0xFF);
    glClear(GL_STENCIL_BUFFER_BIT | (clearColor ? GL_COLOR_BUFFER_BIT : 0));

    // The mask first: clockwise triangles of every sprite mask's mesh, clipped around the view.
    const ClipRect clip{double(view.min.x) - 1, double(view.min.y) - 1, double(view.max.x) + 1,
                        double(view.max.y) + 1};
    // The batch keeps its runs in order, so adding the masks before the items makes the stencil
    // ready for sprites that test it. The clip rectangle is one unit larger than the view, which
    // keeps its cut edges off the screen.
    for (platform::SpriteMask* mask : world_.FindObjectsOfType<platform::SpriteMask>()) {
        if (!mask->enabled()) continue;
        auto* filter = mask->GetComponent<platform::MeshFilter>();
        if (!filter || !filter->mesh) continue;
        const platform::Transform& t = mask->transform();
        // A mesh already in world space gets an empty function, which spares a call per vertex and
        // leaves the coordinates untouched.
        const bool identity = t.position().xy() == Vec2{} && t.rotation() == 0 && t.lossyScale().x == 1 &&
                              t.lossyScale().y == 1;
        scratch_.clear();
        AppendMaskTriangles(*filter->mesh,
                            identity ? std::function<Vec2(Vec2)>{} : std::function<Vec2(Vec2)>([&t](Vec2 p) {
                                return t.TransformPoint(p);
                            }),
                            clip, true, scratch_);
        // Asking for a white texel in the texture used last lets plain shapes join the preceding
        // run when the mask test also matches, instead of switching textures.
        batch_->Triangles(scratch_, cache_->White(batch_->lastTexture()), 0xFFFFFFFFu, StencilTest::Write);
    }
    for (const Item& item : items_) {
        // Shapes, lines and the shade carry layer 0 only as a filler, so the camera's culling mask
        // is not applied to them.
        if (item.kind != Kind::Shape && item.kind != Kind::Line && item.kind != Kind::Shade &&
            !camera.cullingMask.Contains(item.objectLayer))
            continue;
        if (!Overlaps(item.min, item.max, view.min, view.max)) continue;
        EmitItem(item, camera);
    }
    // The geometry gathered above reaches GL only here, so the framebuffer and viewport must stay
    // as the caller set them until this point.
    batch_->Submit(WorldMatrix(view));
}

// `kind` says what `ptr` points to. The casts are unchecked, so each case must match the pointer
// type that Collect stored with that kind.
void Renderer::EmitItem(const Item& item, const platform::Camera& camera) {
    switch (item.kind) {
        case Kind::Shape: {
            auto& s = *static_cast<const MapShape*>(item.ptr);
            batch_->Triangles(s.triangles, cache_->White(batch_->lastTexture()), PackColor(s.color),
                              StencilTest::Always);
            break;
        }
        case Kind::Sprite: {
            auto& sr = *static_cast<const platform::SpriteRenderer*>(item.ptr);
            const platform::Transform& t = sr.transform();
            const platform::Sprite& sprite = SpriteOf(sr);
            const Vec2 h = sprite.size() * 0.5f;
            const Region& r = cache_->SpriteRegion(sprite);
            batch_->Quad({t.TransformPoint({-h.x, h.y}), t.TransformPoint({h.x, h.y}),
                          t.TransformPoint({h.x, -h.y}), t.TransformPoint({-h.x, -h.y})},
                         r, PackColor(sr.color), TestOf(sr.maskInteraction), sr.flipX, sr.flipY);
            ++spritesDrawn_;
            break;
        }
        case Kind::Mesh: {
            auto& mr = *static_cast<const platform::MeshRenderer*>(item.ptr);
            auto* filter = mr.GetComponent<platform::MeshFilter>();
            const platform::Transform& t = mr.transform();
            const View view = ViewOf(camera);
            scratch_.clear();
            // Unlike the masks, a drawn mesh keeps triangles of both windings, hence the false.
            // Clipping to the view plus one unit keeps far-off vertices from costing float
            // precision.
            AppendMaskTriangles(
                *filter->mesh, [&t](Vec2 p) { return t.TransformPoint(p); },
                {double(view.min.x) - 1, double(view.min.y) - 1, double(view.max.x) + 1,
                 double(view.max.y) + 1},
                false, scratch_);
            batch_->Triangles(scratch_, cache_->White(batch_->lastTexture()), PackColor(mr.color),
                              StencilTest::Always);
            break;
        }
        case Kind::Particles:
            EmitParticles(item);
            break;
        case Kind::Shade: {
            const View v = ViewOf(camera);
            // Built along the camera's own axes, so it covers a turned view too, with one unit to
            // spare on each side. The stencil test leaves out the areas the masks wrote.
            const Vec2 r = v.right * (v.halfW + 1), u = v.up * (v.halfH + 1);
            batch_->Quad({v.center - r + u, v.center + r + u, v.center + r - u, v.center - r - u},
                         cache_->White(batch_->lastTexture()), PackColor(shade_), StencilTest::Outside);
            break;
        }
        case Kind::Line: {
            auto& l = *static_cast<const platform::DebugLine*>(item.ptr);
            const Vec2 n = Vec2(l.from.y - l.to.y, l.to.x - l.from.x).Normalized() * 0.025f;
            batch_->Quad({l.from + n, l.to + n, l.to - n, l.from - n}, cache_->White(batch_->lastTexture()),
                         PackColor(l.color), StencilTest::Always);
            break;
        }
    }
}

// Particles have no stored state. Each frame replays the same random sequence and places every
// particle from the elapsed time alone, so adding, removing or reordering calls to Next changes
// every path.
void Renderer::EmitParticles(const Item& item) {
    auto& pe = *static_cast<const platform::ParticleEffect*>(item.ptr);
    // Collect made this record in the same frame, through SeenOf, before it added the item.
    const Seen& s = seen_[&pe];
    // The floor keeps the division below from meeting a zero duration.
    const float dur = std::max(pe.duration, 0.01f);
    const float t = std::clamp(float(world_.time() - s.start), 0.0f, dur);
    const float k = t / dur;
    const Vec2 at = pe.transform().position().xy();
    const Vec2 fwd = pe.forward.Normalized();
    // The effect's address is the seed, so it stays the same for the object's lifetime and differs
    // between live effects except perhaps in the lowest bit; setting that bit rules out a zero
    // seed.
    Hash rng{uint32_t(reinterpret_cast<uintptr_t>(&pe)) | 1u};
    const Region white = cache_->White(batch_->lastTexture());
    Color c = pe.color;
    c.a *= 1 - k;
    const uint32_t rgba = PackColor(c);
    for (int i = 0; i < kParticleCount; ++i) {
        // A spray around the effect's forward axis when it has one, a burst all round otherwise.
        const float spread = fwd == Vec2{} ? float(M_PI) : 0.6f;
        const float base = fwd == Vec2{} ? 0 : std::atan2(fwd.y, fwd.x);
        // Maps [0, 1) to an angle on either side of the axis: a draw of 0.75 with spread 0.6 turns
        // the particle by 0.3 radians.
        const float a = base + (rng.Next() * 2 - 1) * spread;
        const float speed = 1.5f + 2.5f * rng.Next();
        // k * (2 - k) reaches 0.75 at half time and 1 at the end. A particle of speed 4 in a
        // one-second effect thus covers 1.5 units in the first half and 0.5 in the second.
        const float d = speed * dur * (k * (2 - k)) * 0.5f;  // slows down as it goes
        const Vec2 p = at + Vec2(std::cos(a), std::sin(a)) * d;
        const float r = 0.06f + 0.08f * rng.Next() * (1 - k * 0.5f);
        batch_->Quad({p + Vec2(-r, r), p + Vec2(r, r), p + Vec2(r, -r), p + Vec2(-r, -r)}, white, rgba,
                     StencilTest::Always);
    }
}

// Draws the UI over the finished world picture. Canvases go by ascending sorting order, ties as
// found, each with its own submit because its size sets the matrix.
void Renderer::RenderCanvases(int width, int height) {
    std::vector<platform::Canvas*> canvases = world_.FindObjectsOfType<platform::Canvas>();
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const platform::Canvas* a, const platform::Canvas* b) {
                         return a->sortingOrder < b->sortingOrder;
                     });
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    for (platform::Canvas* canvas : canvases) {
        if (!canvas->enabled()) continue;
        // Nested canvases are drawn with their root.
        if (canvas->transform().parent() &&
            canvas->transform().parent()->gameObject().GetComponentInParent<platform::Canvas>())
            continue;
        const Vec2 size = canvas->screenSize;
        // CanvasMatrix and the scale below both divide by the size.
        if (size.x <= 0 || size.y <= 0) continue;
        // Screen pixels per canvas unit, which the text drawer needs: a canvas 720 high on a 1080
        // pixel screen gives 1.5.
        const float ppu = float(height) / size.y;
        EmitWidget(canvas->gameObject(), {{0, 0}, size}, {}, ppu);
        batch_->Submit(CanvasMatrix(size));
    }
    // Overlay labels last, in screen pixels from the top-left corner.
    if (auto* overlay = world_.Find<platform::Overlay>()) {
        overlay->screenSize = {float(width), float(height)};
        for (const auto& [owner, l] : overlay->labels) {
            // Labels measure y downwards from the top, while the matrix has y up. On a screen 720
            // high, a label at y = 10 with height 30 spans 680 to 710.
            const platform::ScreenRect r{{l.x, float(height) - l.y - l.height},
                                         {l.x + l.width, float(height) - l.y}};
            text_->Draw(*batch_, l.text, l.fontSize, "upper left", l.color, r, 1, {});
        }
        batch_->Submit(CanvasMatrix({float(width), float(height)}));
    }
}

// Draws one object's graphics and then its children, so children lie on top of their parent. The
// rectangle is in unturned canvas coordinates; rotation travels separately in the place function,
// where an empty one means no turn so far.
void Renderer::EmitWidget(GameObject& object, const platform::ScreenRect& parentRect,
                          const std::function<Vec2(Vec2)>& parentPlace, float ppu) {
    // An inactive object hides its whole subtree, whereas a disabled or transparent graphic
    // further down hides only itself.
    if (!object.activeSelf()) return;
    auto* rt = object.GetComponent<platform::RectTransform>();
    // The canvas object takes the full rectangle it was given, and an object without a
    // RectTransform hands its parent's on unchanged.
    const platform::ScreenRect rect =
        rt && !object.GetComponent<platform::Canvas>() ? rt->RectIn(parentRect) : parentRect;
    std::function<Vec2(Vec2)> place = parentPlace;
    if (const float rot = object.transform().localRotation(); rot != 0 && rt) {
        // A turned widget turns its children with it, about its pivot.
        const Vec2 pivot = rect.min + Vec2(rect.size().x * rt->pivot.x, rect.size().y * rt->pivot.y);
        // The parent's function is captured by value because the result is stored and passed down.
        // A point is turned about this widget's pivot first and by the ancestors afterwards; the
        // reverse would use a pivot that had already moved.
        place = [parentPlace, pivot, rot](Vec2 p) {
            const Vec2 q = pivot + common::Rotate(p - pivot, rot);
            return parentPlace ? parentPlace(q) : q;
        };
    }
    auto at = [&](Vec2 p) { return place ? place(p) : p; };
    for (const auto& comp : object.components()) {
        auto* g = dynamic_cast<platform::Graphic*>(comp.get());
        if (!g || !g->enabled() || g->color.a <= 0) continue;
        if (auto* image = dynamic_cast<platform::Image*>(g)) {
            platform::ScreenRect r = rect;
            // An image without a sprite becomes a plain rectangle in its own colour.
            const Region region =
                image->sprite ? cache_->SpriteRegion(*image->sprite) : cache_->White(batch_->lastTexture());
            Region shown = region;
            if (image->sprite && image->preserveAspect) {
                const Vec2 ps = image->sprite->pixelSize();
                if (ps.x > 0 && ps.y > 0) {
                    // The smaller ratio makes the whole sprite fit: 100 by 50 in a 200 by 200
                    // rectangle gives s = 2, hence 200 by 100, centred.
                    const float s = std::min(r.size().x / ps.x, r.size().y / ps.y);
                    const Vec2 half = ps * (s * 0.5f);
                    r = {r.center() - half, r.center() + half};
                }
            }
            if (image->fillAmount < 1) {
                // Fills from the left, shortening the quad and its texture range alike so the
                // picture is cut rather than squeezed. At 0.25 a 200 wide image shows its left 50
                // units. This follows the aspect fit, so the share is of the fitted picture.
                const float f = std::clamp(image->fillAmount, 0.0f, 1.0f);
                r.max.x = r.min.x + r.size().x * f;
                shown.u1 = region.u0 + (region.u1 - region.u0) * f;
            }
            // Each corner goes through `at` separately, so a turned widget yields a turned quad.
            batch_->Quad({at({r.min.x, r.max.y}), at(r.max), at({r.max.x, r.min.y}), at(r.min)}, shown,
                         PackColor(image->color), StencilTest::Always);
        } else if (auto* text = dynamic_cast<platform::Text*>(g)) {
            text_->Draw(*batch_, *text, rect, ppu, at);
        }
    }
    // Children are laid out in this object's full rectangle, not in the area an image was fitted
    // or filled to.
    for (platform::Transform* child : object.transform().children())
        EmitWidget(child->gameObject(), rect, place, ppu);
}

}  // namespace client
