/*
 * Finds an image's pixel size from its SVG text or PNG header, without decoding the picture, and
 * makes a Sprite of it. Load is also registered as the asset loader for sprites.
 */
#include "platform/render/sprite.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace platform {

namespace {

common::Vec2 SvgSize(const std::string& text, const std::string& path) {
    std::smatch m;
    // The whitespace before the name keeps `stroke-width` from matching, and a unit after the
    // number is ignored: "24px" gives 24.
    static const std::regex w(R"(<svg[^>]*\swidth\s*=\s*"([0-9.]+))"),
        h(R"(<svg[^>]*\sheight\s*=\s*"([0-9.]+))");
    static const std::regex vb(R"(viewBox\s*=\s*"\s*[-0-9.]+[ ,]+[-0-9.]+[ ,]+([0-9.]+)[ ,]+([0-9.]+))");
    float width = 0, height = 0;
    if (std::regex_search(text, m, w)) width = std::stof(m[1]);
    if (std::regex_search(text, m, h)) height = std::stof(m[1]);
    // The viewBox replaces both values even if one was found: width 50 with no height and a
    // viewBox of "0 0 24 12" gives 24 by 12.
    if ((width <= 0 || height <= 0) && std::regex_search(text, m, vb)) {
        width = std::stof(m[1]);
        height = std::stof(m[2]);
    }
    if (width <= 0 || height <= 0) throw LoadError(path, "", "", "SVG without a size");
    return {width, height};
}

common::Vec2 PngSize(const std::string& data, const std::string& path) {
    // The reads below reach byte 23, so shorter data has to be refused first.
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) throw LoadError(path, "", "", "not a PNG file");
    // Big-endian; the uint8_t cast stops a signed char from spreading its sign bit over the higher
    // bytes.
    auto be = [&](size_t i) {
        return (uint32_t(uint8_t(data[i])) << 24) | (uint32_t(uint8_t(data[i + 1])) << 16) |
               (uint32_t(uint8_t(data[i + 2])) << 8) | uint32_t(uint8_t(data[i + 3]));
    };
    return {static_cast<float>(be(16)), static_cast<float>(be(20))};
}

}  // namespace

std::shared_ptr<const Sprite> Sprite::Load(std::string_view relativePath) {
    std::string path(relativePath);
    const std::string data = Assets::Read(relativePath);
    common::Vec2 size = path.ends_with(".png") ? PngSize(data, path) : SvgSize(data, path);
    return std::make_shared<Sprite>(path, size);
}

namespace {
[[maybe_unused]] const bool registered = [] {
    Assets::RegisterLoader<Sprite>([](std::string_view p) { return Sprite::Load(p); });
    return true;
}();
}  // namespace

}  // namespace platform
