/*
 * Turns strings into textured quads. Draw splits the content into lines, decodes each to code
 * points, and asks GlyphFor for their advances and atlas regions, which come from a map or are
 * rasterised on first use and stored through the TextureCache. FontFor supplies the single face,
 * switched to the wanted pixel size, and MetricsFor caches the line heights and queues each new
 * size for Warm. Everything rests on the font bytes the constructor reads: while they are empty,
 * Draw returns at once. A process-wide count decides when SDL_ttf starts and stops.
 */
#include "client/render/text.h"

#include <SDL.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "velkor_render_paths.h"

namespace client {

namespace {
// Drawers alive in the process: the first one starts SDL_ttf and the last one to go shuts it down.
// It is a plain int, so drawers must not be made or destroyed on several threads at once.
int ttfUsers = 0;

// Counts an empty file as a failure, so the search in the constructor moves on to the next folder.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    out = s.str();
    return !out.empty();
}
}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = uint8_t(s[i]);
        // The lead byte's high bits give the number of continuation bytes, or -1 for a byte that
        // cannot start a sequence.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A sequence cut off by the end of the string is caught here, before the loop below would
        // read past it. The extra 1 for n == 0 lets a final ASCII byte through.
        if (n < 0 || i + size_t(n) >= s.size() + (n == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte. C3 A9 has n = 1, so C3 & 1F = 3, then 3 << 6 |
        // 29 = E9, which is U+00E9.
        char32_t cp = n == 0 ? c : c & (0x3F >> n);
        bool ok = true;
        for (int k = 1; k <= n; ++k) {
            const auto b = uint8_t(s[i + size_t(k)]);
            if ((b & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        // After a bad continuation byte only the lead byte is skipped, so a valid character that
        // starts right behind it is still decoded.
        i += ok ? size_t(n) + 1 : 1;
    }
    return out;
}

TextDrawer::TextDrawer(TextureCache& cache, platform::Log& log) : cache_(cache), log_(log) {
    // The count goes up even when TTF_Init fails, because the destructor lowers it either way. The
    // early return leaves the font bytes empty, which makes available() false.
    if (ttfUsers++ == 0 && TTF_Init() != 0) {
        log_.Error(std::string("text cannot be drawn: ") + TTF_GetError());
        return;
    }
    const std::string name(kFontFile);
    // A phone build packs the font with its assets; a desktop build finds the copy next to itself or the
    // build's own.
    const std::string packed = "fonts/" + name;
    // A failed read is swallowed on purpose: the bytes stay empty and the folder search below
    // takes over.
    if (platform::Assets::Exists(packed)) {
        try {
            fontBytes_ = platform::Assets::Read(packed);
        } catch (const std::exception&) {
        }
    }
    std::vector<std::string> tried;
    if (fontBytes_.empty()) {
        std::vector<std::string> dirs;
        if (char* base = SDL_GetBasePath()) {
            const std::string b = base;
            SDL_free(base);
            // Looks beside the executable and up to three levels above it; the first readable copy
            // wins.
            for (const char* up : {"", "../", "../../", "../../../"}) dirs.push_back(b + up + "fonts/");
        }
        dirs.push_back(std::string(VELKOR_BUILD_FONT_DIR) + "/");
        for (auto& d : dirs) {
            tried.push_back(d + name);
            if (ReadFile(d + name, fontBytes_)) break;
        }
    }
    if (fontBytes_.empty())
        log_.Error("the font " + name +
                   " is missing (install fonts-wqy-microhei and rebuild); no text is drawn");
}

TextDrawer::~TextDrawer() {
    // The face goes before TTF_Quit, and before fontBytes_, which it reads from. TTF_WasInit
    // covers a drawer whose TTF_Init failed.
    if (font_) TTF_CloseFont(font_);
    if (--ttfUsers == 0 && TTF_WasInit()) TTF_Quit();
}

TTF_Font* TextDrawer::FontFor(int pixels) {
    if (!font_ && !fontFailed_ && !fontBytes_.empty()) {
        // SDL_RWFromConstMem does not copy, so fontBytes_ must stay unchanged for as long as font_
        // is open. The 1 in the next call hands the stream to SDL_ttf, which closes it.
        SDL_RWops* rw = SDL_RWFromConstMem(fontBytes_.data(), int(fontBytes_.size()));
        font_ = TTF_OpenFontIndexRW(rw, 1, pixels, 0);
        if (!font_) {
            // Remembered so that an unreadable font is tried and logged once, not for each glyph.
            fontFailed_ = true;
            log_.Error(std::string("the font ") + std::string(kFontFile) +
                       " cannot be read: " + TTF_GetError());
            return nullptr;
        }
        TTF_SetFontHinting(font_, TTF_HINTING_LIGHT);
        size_ = pixels;
    }
    if (font_ && size_ != pixels && TTF_SetFontSize(font_, pixels) == 0) size_ = pixels;
    return font_;
}

// Runs its body once per size, which also keeps a size from entering the warming queue twice.
// References into the map stay valid as it grows.
const TextDrawer::Metrics& TextDrawer::MetricsFor(int pixels) {
    auto it = metrics_.find(pixels);
    if (it != metrics_.end()) return it->second;
    Metrics m;
    if (TTF_Font* f = FontFor(pixels)) m = {TTF_FontHeight(f), TTF_FontLineSkip(f)};
    if (m.height > 0) warming_.push_back({pixels, U'!'});
    return metrics_.emplace(pixels, m).first->second;
}

void TextDrawer::Warm(int budget) {
    // Only glyphs actually rasterised use up the budget. Each size has 94 characters from '!' to
    // '~', so a budget of 10 takes at most ten calls, and w.next keeps the place between them.
    while (budget > 0 && !warming_.empty()) {
        Warming& w = warming_.front();
        // Printable ASCII: the digits, names and counters that change during a match.
        for (; w.next <= U'~' && budget > 0; ++w.next)
            if (glyphs_.find(uint64_t(w.pixels) << 32 | w.next) == glyphs_.end()) {
                GlyphFor(w.pixels, w.next);
                --budget;
            }
        if (w.next > U'~') warming_.erase(warming_.begin());
    }
}

const TextDrawer::Glyph& TextDrawer::GlyphFor(int pixels, char32_t cp) {
    // Size in the high half, code point in the low half. Warm builds the same key, so the two must
    // change together.
    const uint64_t key = uint64_t(pixels) << 32 | cp;
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    Glyph g;
    if (TTF_Font* f = FontFor(pixels)) {
        Uint32 ch = cp;
        if (!TTF_GlyphIsProvided32(f, ch)) ch = '?';
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        TTF_GlyphMetrics32(f, ch, &minx, &maxx, &miny, &maxy, &advance);
        g.advance = advance;
        // Blanks get an advance but no image; their zero width makes Draw skip the quad.
        if (ch != ' ' && ch != '\t') {
            // Rendered in white so that the quad's colour alone tints it, letting one cached glyph
            // serve every text colour.
            if (SDL_Surface* s = TTF_RenderGlyph32_Blended(f, ch, SDL_Color{255, 255, 255, 255})) {
                int w = 0, h = 0;
                auto px = PremultipliedRgba(s, w, h);
                SDL_FreeSurface(s);
                if (!px.empty() && cache_.AddToAtlas(px.data(), w, h, g.region)) {
                    g.w = w;
                    g.h = h;
                }
            }
        }
    }
    return glyphs_.emplace(key, g).first->second;
}

float TextDrawer::LineWidth(std::string_view line, int fontSize, float ppu) {
    // The same rounding as in Draw, so both use the same glyphs: size 20 at 1.5 pixels per unit
    // gives 30. ppu must be above zero, which Draw checks and this method does not.
    const int pixels = std::max(1, int(std::lround(fontSize * ppu)));
    float w = 0;
    for (char32_t cp : DecodeUtf8(line)) w += float(GlyphFor(pixels, cp).advance);
    return w / ppu;
}

void TextDrawer::Draw(Batch& batch, const platform::Text& text, const platform::ScreenRect& rect, float ppu,
                      const std::function<common::Vec2(common::Vec2)>& place) {
    Draw(batch, text.text, text.fontSize, text.alignment, text.color, rect, ppu, place);
}

void TextDrawer::Draw(Batch& batch, std::string_view content, int fontSize, std::string_view al,
                      common::Color color, const platform::ScreenRect& rect, float ppu,
                      const std::function<common::Vec2(common::Vec2)>& place) {
    if (content.empty() || !available() || ppu <= 0) return;
    const int pixels = std::max(1, int(std::lround(fontSize * ppu)));
    const Metrics& metrics = MetricsFor(pixels);
    if (metrics.height <= 0) return;
    const uint32_t rgba = PackColor(color);
    auto at = [&](common::Vec2 p) { return place ? place(p) : p; };
    const float lineH = float(metrics.lineSkip) / ppu;
    const float glyphH = float(metrics.height) / ppu;
    std::vector<std::string_view> lines;
    std::string_view all = content;
    // Always yields at least one line, and a trailing newline adds an empty one. The views point
    // into content.
    for (size_t start = 0;;) {
        size_t nl = all.find('\n', start);
        lines.push_back(
            all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    const auto npos = std::string_view::npos;
    // Alignment is found by lower-case substring. Left wins over right and top over bottom; with
    // neither, that axis is centred.
    const bool left = al.find("left") != npos, right = al.find("right") != npos;
    const bool top = al.find("upper") != npos || al.find("top") != npos;
    const bool bottom = al.find("lower") != npos || al.find("bottom") != npos;
    // The last line counts its glyph height, not the full skip: three lines with skip 24 and
    // height 22 at one pixel per unit make 2 * 24 + 22 = 70.
    const float blockH = lineH * float(lines.size() - 1) + glyphH;
    // y is the top edge of the current line and decreases downwards, as canvas y points up.
    float y = top ? rect.max.y : bottom ? rect.min.y + blockH : rect.center().y + blockH * 0.5f;
    for (std::string_view line : lines) {
        const std::u32string cps = DecodeUtf8(line);
        float width = 0;
        // Right and centred lines need the whole width before the first glyph is placed. This pass
        // also fills the glyph cache for the drawing loop.
        for (char32_t cp : cps) width += float(GlyphFor(pixels, cp).advance) / ppu;
        float x = left ? rect.min.x : right ? rect.max.x - width : rect.center().x - width * 0.5f;
        // Whole pixels keep glyphs crisp.
        x = std::round(x * ppu) / ppu;
        // Rounds a copy, so y itself stays exact and rounding errors do not add up over many
        // lines.
        const float lineTop = std::round(y * ppu) / ppu;
        for (char32_t cp : cps) {
            const Glyph& g = GlyphFor(pixels, cp);
            if (g.w > 0) {
                const float w = float(g.w) / ppu, h = float(g.h) / ppu;
                batch.Quad(
                    {at({x, lineTop}), at({x + w, lineTop}), at({x + w, lineTop - h}), at({x, lineTop - h})},
                    g.region, rgba, StencilTest::Always);
            }
            x += float(g.advance) / ppu;
        }
        y -= lineH;
    }
}

}  // namespace client
