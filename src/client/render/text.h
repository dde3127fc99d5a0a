#pragma once
// Text through SDL2_ttf with the CJK font the build copies in. Glyphs are rasterised once per pixel size
// into the shared atlas, so unchanged and changing texts alike cost no rasterising after their first
// appearance and draw in the same batch as the images around them.
#include <SDL_ttf.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/render/batch.h"
#include "client/render/texture_cache.h"
#include "platform/ui/widgets.h"

namespace platform {
class Log;
}

namespace client {

class TextDrawer {
public:
    static constexpr std::string_view kFontFile = "wqy-microhei.ttc";

    TextDrawer(TextureCache& cache, platform::Log& log);
    ~TextDrawer();
    TextDrawer(const TextDrawer&) = delete;
    TextDrawer& operator=(const TextDrawer&) = delete;

    bool available() const { return !fontBytes_.empty(); }
    // Lays `text` out in `rect` (canvas units; `pixelsPerUnit` screen pixels each) with the text's size,
    // alignment and colour; `place` maps canvas points to where they are drawn (rotated parents).
    void Draw(Batch& batch, const platform::Text& text, const platform::ScreenRect& rect, float pixelsPerUnit,
              const std::function<common::Vec2(common::Vec2)>& place);
    void Draw(Batch& batch, std::string_view text, int fontSize, std::string_view alignment,
              common::Color color, const platform::ScreenRect& rect, float pixelsPerUnit,
              const std::function<common::Vec2(common::Vec2)>& place);
    // Canvas-unit width of one line as it would be drawn (tests, layout checks).
    float LineWidth(std::string_view line, int fontSize, float pixelsPerUnit);
    size_t glyphCount() const { return glyphs_.size(); }
    // Rasterises up to `budget` not yet seen ASCII glyphs of the sizes drawn so far, so a counter or a
    // name that first shows a new character later costs no rasterising in that frame.
    void Warm(int budget);

private:
    struct Glyph {
        Region region;
        int w = 0, h = 0, advance = 0;
    };
    TTF_Font* FontFor(int pixels);
    const Glyph& GlyphFor(int pixels, char32_t cp);

    TextureCache& cache_;
    platform::Log& log_;
    std::string fontBytes_;
    // One face, switched between sizes: opening the collection again for every size costs tens of
    // milliseconds, a size switch microseconds.
    TTF_Font* font_ = nullptr;
    bool fontFailed_ = false;
    int size_ = 0;
    struct Metrics {
        int height = 0, lineSkip = 0;
    };
    std::map<int, Metrics> metrics_;
    const Metrics& MetricsFor(int pixels);
    std::map<uint64_t, Glyph> glyphs_;
    struct Warming {
        int pixels;
        char32_t next;
    };
    std::vector<Warming> warming_;
};

// The code points of a UTF-8 string; a bad byte becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view s);

}  // namespace client
