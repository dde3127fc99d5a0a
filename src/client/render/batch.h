#pragma once
// Collects a pass's triangles on the CPU, merging neighbours that share a texture and a mask test, and
// submits them with one buffer upload and one draw call per run.
#include <array>
#include <cstdint>
#include <vector>

#include "client/render/gl.h"
#include "client/render/texture_cache.h"
#include "common/vec.h"

namespace client {

// How a draw meets the visible-area mask in the stencil.
enum class StencilTest : uint8_t { Always, Inside, Outside, Write };

struct Vertex {
    float x, y, u, v;
    uint32_t rgba;  // premultiplied, R in the lowest byte
};

uint32_t PackColor(common::Color c);

class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void Clear();
    // Corners in order top-left, top-right, bottom-right, bottom-left; the region's u/v map onto them.
    void Quad(const std::array<common::Vec2, 4>& corners, const Region& r, uint32_t rgba, StencilTest test,
              bool flipX = false, bool flipY = false);
    // Triangles (three points each) in one colour, through a white texel of `r`'s texture.
    void Triangles(const std::vector<common::Vec2>& points, const Region& white, uint32_t rgba,
                   StencilTest test);
    void Triangle(common::Vec2 a, common::Vec2 b, common::Vec2 c, const Region& white, uint32_t rgba,
                  StencilTest test);
    // Draws everything with `matrix` (column-major 4x4, world or canvas to clip space).
    void Submit(const std::array<float, 16>& matrix);

    GLuint lastTexture() const { return runs_.empty() ? 0 : runs_.back().texture; }
    size_t vertexCount() const { return vertices_.size(); }
    // Since the counters were last reset.
    int drawCalls = 0, textureSwitches = 0, vertices = 0;

private:
    struct Run {
        GLuint texture;
        StencilTest test;
        int first, count;
    };
    void Begin(GLuint texture, StencilTest test, int count);
    GLuint program_ = 0, buffer_ = 0;
    GLint matrixLoc_ = -1, samplerLoc_ = -1;
    std::vector<Vertex> vertices_;
    std::vector<Run> runs_;
    GLuint boundTexture_ = 0;
};

}  // namespace client
