#pragma once
// Every image the renderer draws, uploaded once: sprites and glyphs share a few atlas pages (so most of a
// frame draws from one texture), large images get a texture of their own, and camera captures live in
// textures the renderer renders into.
#include <SDL.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/render/gl.h"
#include "platform/render/camera.h"
#include "platform/render/sprite.h"

namespace platform {
class Log;
}

namespace client {

// A rectangle of a texture; u/v run with the image's rows (v0 is the top row of a loaded image).
struct Region {
    GLuint texture = 0;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

class TextureCache {
public:
    static constexpr int kPageSize = 2048;
    // Images larger than this on either side get their own texture.
    static constexpr int kMaxAtlasSide = 512;
    // SVGs are rasterised this many times their nominal size, so they stay sharp when zoomed in.
    static constexpr float kSvgScale = 2;

    explicit TextureCache(platform::Log& log) : log_(log) {}
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // Loads every image under an assets folder now (where the assets are plain files), so that the first
    // smoke or body of a match costs no rasterising in the middle of play. Returns how many.
    int Preload(std::string_view folder);
    // The sprite's image (loaded on first use); a magenta square when its file cannot be read.
    const Region& SpriteRegion(const platform::Sprite& sprite);
    // A white texel block of the page `near` lives on (or of the first page), for untextured shapes.
    Region White(GLuint near);
    // Puts an RGBA8 image (premultiplied, top row first) into an atlas page; false when it does not fit.
    bool AddToAtlas(const uint8_t* rgba, int w, int h, Region& out);

    // The GL texture of a capture texture model, created at its size on first use.
    GLuint CaptureTexture(const platform::Texture& t);
    // A framebuffer (with a stencil) rendering into a capture texture.
    GLuint CaptureFramebuffer(const platform::Texture& t);
    // Forgets captures whose models are gone.
    void DropUnused(const std::vector<const platform::Texture*>& live);

    int pageCount() const { return int(pages_.size()); }
    size_t spriteCount() const { return sprites_.size(); }

private:
    struct Page {
        GLuint texture = 0;
        int shelfX = 0, shelfY = 0, shelfH = 0;
        Region white, magenta;
    };
    struct Capture {
        GLuint texture = 0, framebuffer = 0, stencil = 0;
        int w = 0, h = 0;
    };
    Page& NewPage();
    bool Place(Page& p, int w, int h, int& x, int& y);
    Region Upload(const uint8_t* rgba, int w, int h);
    Region Load(const platform::Sprite& sprite);
    Capture& CaptureOf(const platform::Texture& t);

    platform::Log& log_;
    std::vector<Page> pages_;
    std::vector<GLuint> ownTextures_;
    std::map<std::string, Region, std::less<>> sprites_;
    std::map<const platform::Texture*, Region> textureSprites_;
    std::map<const platform::Texture*, Capture> captures_;
};

// Converts any surface to premultiplied RGBA8, top row first.
std::vector<uint8_t> PremultipliedRgba(SDL_Surface* surface, int& w, int& h);

}  // namespace client
