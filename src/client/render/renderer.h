#pragma once
// Draws a world into a window: every screen camera by depth (sprites by sorting layer and order, meshes,
// particles, the map's walls and floors, debug lines), visible-inside-mask sprites tested against the
// visible-area mesh in the stencil, camera captures into their textures, and the UI canvases last in
// screen space. It only reads the models.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/render/batch.h"
#include "client/render/text.h"
#include "client/render/texture_cache.h"
#include "client/render/window.h"
#include "common/vec.h"
#include "platform/core/object.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace platform {
class Canvas;
class GameObject;
class Sprite;
class SpriteRenderer;
class Transform;
}  // namespace platform

namespace client {

class Renderer : public platform::WorldSystem {
public:
    explicit Renderer(platform::World& world);
    ~Renderer() override;

    // The world's renderer, drawing into `window` from the world's next frame on; it also gives the
    // world a screen of the window's size. The window must outlive the world (the renderer releases its
    // GPU objects in it).
    static Renderer& Attach(platform::World& world, Window& window);

    // The last frame.
    struct Stats {
        int drawCalls = 0;
        int textureSwitches = 0;
        double submitMicros = 0;  // CPU time of Draw(), GPU work not awaited
        int sprites = 0;          // sprites drawn by the screen cameras
        int vertices = 0;
        int captures = 0;  // camera captures drawn
    };
    const Stats& stats() const { return stats_; }

    void Draw() override;

    TextureCache& textures() { return *cache_; }
    TextDrawer& text() { return *text_; }

private:
    enum class Kind : uint8_t { Sprite, Mesh, Particles, Shape, Line, Shade };
    struct Item {
        int layerRank, order;
        uint32_t seq;
        Kind kind;
        int objectLayer;
        const void* ptr;        // the component, the shape or the line
        common::Vec2 min, max;  // world bounds
    };
    struct MapShape {
        std::vector<common::Vec2> triangles;
        common::Color color;
        int order;
        common::Vec2 min, max;
    };
    struct Seen {
        std::weak_ptr<platform::Life> life;
        int count = 0;
        double start = 0;
    };

    void Init();
    void SyncScreen();
    void Collect();
    void CollectMap();
    void RenderCaptures();
    // Draws the world as `camera` sees it into the bound framebuffer.
    void RenderWorld(const platform::Camera& camera, int width, int height, bool clearColor);
    void EmitItem(const Item& item, const platform::Camera& camera);
    void EmitParticles(const Item& item);
    void RenderCanvases(int width, int height);
    void EmitWidget(platform::GameObject& object, const platform::ScreenRect& parentRect,
                    const std::function<common::Vec2(common::Vec2)>& parentPlace, float ppu);
    Seen& SeenOf(const platform::Object& o);
    // The sprite an animator's clip names (loaded once; null when it cannot be read).
    const platform::Sprite* KeyedSprite(std::string_view path);
    // What a sprite renderer shows this frame: its animator's keyed sprite, else its own.
    const platform::Sprite& SpriteOf(const platform::SpriteRenderer& sr) const;

    platform::World& world_;
    Window* window_ = nullptr;
    std::unique_ptr<TextureCache> cache_;
    std::unique_ptr<Batch> batch_;
    std::unique_ptr<TextDrawer> text_;
    Stats stats_;
    std::vector<Item> items_;
    std::vector<MapShape> mapShapes_;
    platform::Ref<platform::GameObject> mapRoot_;
    std::vector<common::Vec2> scratch_;
    std::map<const platform::Object*, Seen> seen_;
    int spritesDrawn_ = 0, captures_ = 0;
    common::Color shade_{};
    std::map<std::string, std::shared_ptr<const platform::Sprite>, std::less<>> keyedSprites_;
    std::unordered_map<const platform::GameObject*, const platform::Sprite*> keyed_;
};

}  // namespace client
