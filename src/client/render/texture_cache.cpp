/*
 * Puts images on the GPU and hands back the texture and UV rectangle to draw them with.
 * SpriteRegion is the entry for sprites: a file sprite is read, decoded, premultiplied and
 * uploaded once, then found by path, while a sprite with a capture texture is resolved anew on
 * each call. Uploads go to the newest atlas page, filled shelf by shelf, or to a texture of their
 * own when too large. Captures are keyed by the address of their model and last until DropUnused
 * is given a list without them. The methods that touch GL need the context current and may change
 * the bound texture.
 */
#include "client/render/texture_cache.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "platform/core/assets.h"
#include "platform/core/log.h"

namespace client {

namespace {
constexpr int kPad = 2;  // transparent texels between atlas images, against filtering bleed

// Acts on the texture bound at the moment. GL's default minifying filter expects mipmaps, which
// are not uploaded here, so a texture without this call would be incomplete.
void SetFiltering() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return px;
}
}  // namespace

// The caller keeps ownership of the surface passed in. When conversion fails the result is empty
// and w and h are left untouched.
std::vector<uint8_t> PremultipliedRgba(SDL_Surface* surface, int& w, int& h) {
    SDL_Surface* s = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ABGR8888, 0);
    std::vector<uint8_t> px;
    if (!s) return px;
    w = s->w;
    h = s->h;
    px.resize(size_t(w) * size_t(h) * 4);
    SDL_LockSurface(s);
    // Copied row by row because a surface's pitch may be larger than w * 4.
    for (int y = 0; y < h; ++y)
        std::memcpy(&px[size_t(y) * size_t(w) * 4],
                    static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch), size_t(w) * 4);
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    for (size_t i = 0; i < px.size(); i += 4) {
        const unsigned a = px[i + 3];
        // Adding 127 rounds to nearest: 150 at alpha 100 gives 15127 / 255 = 59, where plain
        // division would give 58.
        for (int c = 0; c < 3; ++c) px[i + size_t(c)] = uint8_t((px[i + size_t(c)] * a + 127) / 255);
    }
    return px;
}

// Must run while the GL context still exists. A capture that was never rendered into has
// framebuffer and stencil 0, which GL ignores on deletion.
TextureCache::~TextureCache() {
    for (auto& p : pages_) glDeleteTextures(1, &p.texture);
    for (GLuint t : ownTextures_) glDeleteTextures(1, &t);
    for (auto& [t, c] : captures_) {
        glDeleteFramebuffers(1, &c.framebuffer);
        glDeleteRenderbuffers(1, &c.stencil);
        glDeleteTextures(1, &c.texture);
    }
}

// Growing pages_ can move its elements, so a Page reference taken earlier must not be used after
// this call. The one returned holds until the next page is added.
TextureCache::Page& TextureCache::NewPage() {
    Page p;
    glGenTextures(1, &p.texture);
    glBindTexture(GL_TEXTURE_2D, p.texture);
    SetFiltering();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kPageSize, kPageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    pages_.push_back(p);
    Page& page = pages_.back();
    // A white block (sampled at its centre, so filtering never reaches its border) and the placeholder.
    auto white = Solid(8, 8, 255, 255, 255);
    int x = 0, y = 0;
    // The result needs no check, since a fresh page has room for both blocks. White lands at 0,0
    // and magenta at 10,0, its 8 texels plus the padding.
    Place(page, 8, 8, x, y);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    const float c0 = (x + 4.0f) / kPageSize, c1 = (y + 4.0f) / kPageSize;
    // Both corners are the same point, so whatever shape is drawn with it samples one spot, here 4
    // / 2048 on each axis.
    page.white = {page.texture, c0, c1, c0, c1};
    auto magenta = Solid(16, 16, 255, 0, 255);
    Place(page, 16, 16, x, y);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, magenta.data());
    // Inset by one texel on each side, so that linear filtering stays within the square.
    page.magenta = {page.texture, (x + 1.0f) / kPageSize, (y + 1.0f) / kPageSize, (x + 15.0f) / kPageSize,
                    (y + 15.0f) / kPageSize};
    return page;
}

// Shelf packing: images go left to right, and a shelf is as tall as its tallest image. Space left
// at the end of a shelf or freed later is not reused. Images 512 wide take 514 with padding, so
// three fit on a shelf and the fourth, ending at 2056, opens a new one.
bool TextureCache::Place(Page& p, int w, int h, int& x, int& y) {
    const int pw = w + kPad, ph = h + kPad;
    if (p.shelfX + pw > kPageSize) {
        p.shelfY += p.shelfH;
        p.shelfX = 0;
        p.shelfH = 0;
    }
    // The shelf may already have been advanced when this fails, so the page can then have less
    // room than before.
    if (p.shelfY + ph > kPageSize || pw > kPageSize) return false;
    x = p.shelfX;
    y = p.shelfY;
    p.shelfX += pw;
    p.shelfH = std::max(p.shelfH, ph);
    return true;
}

bool TextureCache::AddToAtlas(const uint8_t* rgba, int w, int h, Region& out) {
    // This limit also ensures that the second try below, on a fresh page, finds room.
    if (w > kMaxAtlasSide || h > kMaxAtlasSide) return false;
    if (pages_.empty()) NewPage();
    int x = 0, y = 0;
    // Only the newest page is tried; gaps on older pages stay empty.
    if (!Place(pages_.back(), w, h, x, y)) {
        NewPage();
        if (!Place(pages_.back(), w, h, x, y)) return false;
    }
    // Fetched again because NewPage may have moved the pages.
    Page& p = pages_.back();
    glBindTexture(GL_TEXTURE_2D, p.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (w > 0 && h > 0) glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const float s = 1.0f / kPageSize;
    // An image 100 wide placed at x = 28 gets u0 = 28 / 2048 and u1 = 128 / 2048. The padding is
    // left out of the rectangle.
    out = {p.texture, x * s, y * s, (x + w) * s, (y + h) * s};
    return true;
}

Region TextureCache::Upload(const uint8_t* rgba, int w, int h) {
    Region r;
    if (AddToAtlas(rgba, w, h, r)) return r;
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    SetFiltering();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Recorded so that the destructor can delete it; the Region returned owns nothing.
    ownTextures_.push_back(t);
    return {t, 0, 0, 1, 1};
}

// Matching the page of a neighbouring draw avoids a texture switch. A texture that is not an atlas
// page gets the first page's block.
Region TextureCache::White(GLuint near) {
    if (pages_.empty()) NewPage();
    for (auto& p : pages_)
        if (p.texture == near) return p.white;
    return pages_.front().white;
}

Region TextureCache::Load(const platform::Sprite& sprite) {
    const std::string& path = sprite.path();
    std::string why;
    try {
        const std::string bytes = platform::Assets::Read(path);
        // The stream reads straight from bytes, which must therefore live until decoding is done.
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
        SDL_Surface* surface = nullptr;
        if (path.ends_with(".svg")) {
            // The cap keeps the longer side at 1024 or less: 100 x 50 is doubled to 200 x 100,
            // while 800 x 400 is scaled by 1.28 to 1024 x 512.
            const float scale =
                std::min(kSvgScale, 1024.0f / std::max(sprite.pixelSize().x, sprite.pixelSize().y));
            surface = IMG_LoadSizedSVG_RW(rw, int(std::lround(sprite.pixelSize().x * scale)),
                                          int(std::lround(sprite.pixelSize().y * scale)));
            // The SVG loader leaves the stream open, unlike IMG_Load_RW below, which closes it
            // because of its second argument.
            SDL_RWclose(rw);
        } else {
            surface = IMG_Load_RW(rw, 1);
        }
        if (surface) {
            int w = 0, h = 0;
            auto px = PremultipliedRgba(surface, w, h);
            SDL_FreeSurface(surface);
            if (!px.empty()) return Upload(px.data(), w, h);
            why = SDL_GetError();
        } else {
            why = IMG_GetError();
        }
    } catch (const std::exception& e) {
        why = e.what();
    }
    log_.Error("cannot draw the sprite " + path + " (" + why + "); a magenta square stands in for it");
    if (pages_.empty()) NewPage();
    // SpriteRegion stores this region under the path like any other, so a broken file is not read
    // or logged again on later draws.
    return pages_.front().magenta;
}

int TextureCache::Preload(std::string_view folder) {
    std::error_code ec;
    const std::filesystem::path root = platform::Assets::Root();
    const std::filesystem::path dir = root / folder;
    if (!std::filesystem::is_directory(dir, ec)) return 0;
    std::vector<std::string> paths;
    // The error_code forms do not throw; an error ends the walk, and the paths found so far are
    // still loaded.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const auto ext = it->path().extension();
        if (it->is_regular_file(ec) && (ext == ".svg" || ext == ".png"))
            paths.push_back(std::filesystem::relative(it->path(), root, ec).generic_string());
    }
    // The same order everywhere, so the atlas comes out the same.
    std::sort(paths.begin(), paths.end());
    int n = 0;
    for (const std::string& p : paths) {
        // Already cached sprites are skipped and not counted, so a second call for the same folder
        // does not load them again.
        if (sprites_.count(p)) continue;
        try {
            SpriteRegion(*platform::Sprite::Load(p));
            ++n;
        } catch (const std::exception& e) {
            log_.Error("cannot draw the sprite " + p + " (" + e.what() + ")");
        }
    }
    return n;
}

const Region& TextureCache::SpriteRegion(const platform::Sprite& sprite) {
    if (sprite.texture) {
        // Rewritten on each call, since the capture's texture may have been dropped and created
        // again. The reference returned is good until DropUnused removes the entry.
        auto& r = textureSprites_[sprite.texture.get()];
        // Captures are rendered bottom row first.
        r = {CaptureTexture(*sprite.texture), 0, 1, 1, 0};
        return r;
    }
    auto it = sprites_.find(sprite.path());
    if (it != sprites_.end()) return it->second;
    return sprites_.emplace(sprite.path(), Load(sprite)).first->second;
}

// Finds or creates the texture for a model. After a size change the texture name stays the same
// and only its storage is replaced, so the name may still be used, but its old picture is gone.
TextureCache::Capture& TextureCache::CaptureOf(const platform::Texture& t) {
    Capture& c = captures_[&t];
    // GL cannot render into a texture of size zero, so an unset size becomes 1.
    const int w = std::max(t.width, 1), h = std::max(t.height, 1);
    if (c.texture && c.w == w && c.h == h) return c;
    if (!c.texture) glGenTextures(1, &c.texture);
    glBindTexture(GL_TEXTURE_2D, c.texture);
    SetFiltering();
    // Black until the first capture, so an early after-image shows nothing odd.
    std::vector<uint8_t> black(size_t(w) * size_t(h) * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    c.w = w;
    c.h = h;
    // The stencil has the old size, so both are dropped here and CaptureFramebuffer builds new
    // ones when next asked.
    if (c.framebuffer) {
        glDeleteFramebuffers(1, &c.framebuffer);
        glDeleteRenderbuffers(1, &c.stencil);
        c.framebuffer = c.stencil = 0;
    }
    return c;
}

GLuint TextureCache::CaptureTexture(const platform::Texture& t) {
    return CaptureOf(t).texture;
}

GLuint TextureCache::CaptureFramebuffer(const platform::Texture& t) {
    // Comes before the cached framebuffer is looked at, because a size change deletes it.
    Capture& c = CaptureOf(t);
    if (c.framebuffer) return c.framebuffer;
    glGenFramebuffers(1, &c.framebuffer);
    glGenRenderbuffers(1, &c.stencil);
    glBindRenderbuffer(GL_RENDERBUFFER, c.stencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, c.w, c.h);
    glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, c.stencil);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log_.Error("a camera capture cannot be rendered: its framebuffer is incomplete");
    // Creating a framebuffer leaves the default one bound, so the caller has to bind the returned
    // one itself, and must do so after this call.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return c.framebuffer;
}

// The list must name every model still in use, as a capture missing from it is destroyed along
// with its picture. Models are compared by address and not read, so pointers to dead ones do no
// harm here.
void TextureCache::DropUnused(const std::vector<const platform::Texture*>& live) {
    for (auto it = captures_.begin(); it != captures_.end();) {
        if (std::find(live.begin(), live.end(), it->first) != live.end()) {
            ++it;
            continue;
        }
        glDeleteFramebuffers(1, &it->second.framebuffer);
        glDeleteRenderbuffers(1, &it->second.stencil);
        glDeleteTextures(1, &it->second.texture);
        // The sprite region holds the texture name just deleted, so it has to go together with the
        // capture.
        textureSprites_.erase(it->first);
        it = captures_.erase(it);
    }
}

}  // namespace client
