#pragma once
// An image asset (SVG or PNG under the assets folder) with its size in world units.
#include <memory>
#include <string>
#include <string_view>

#include "common/vec.h"
#include "platform/core/field_codec.h"

namespace platform {

class Texture;

class Sprite {
public:
    Sprite(std::string path, common::Vec2 pixelSize, float pixelsPerUnit = 100)
        : path_(std::move(path)), pixelSize_(pixelSize), pixelsPerUnit_(pixelsPerUnit) {}
    const std::string& path() const { return path_; }
    common::Vec2 pixelSize() const { return pixelSize_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    // World units.
    common::Vec2 size() const { return pixelSize_ / pixelsPerUnit_; }
    // A sprite made over a captured texture (camera captures) instead of a file.
    std::shared_ptr<const Texture> texture;

    // Reads the size from an SVG's width/height (or viewBox) or a PNG header.
    static std::shared_ptr<const Sprite> Load(std::string_view relativePath);

private:
    std::string path_;
    common::Vec2 pixelSize_;
    float pixelsPerUnit_;
};

using SpriteRef = std::shared_ptr<const Sprite>;

}  // namespace platform
