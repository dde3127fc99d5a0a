/*
 * Gathers coloured, textured triangles in memory and draws them through one OpenGL program in as
 * few calls as their order allows. Quad, Triangle and Triangles append vertices, and Begin groups
 * neighbours that share a texture and a stencil test into runs. Submit uploads all the vertices at
 * once, draws the runs in the order they were added and empties the batch, so geometry has to be
 * added again for the next pass. Colours travel with alpha already multiplied in, which PackColor
 * and the blend function both rely on.
 */
#include "client/render/batch.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace client {

namespace {
// GLSL ES 1.00 runs in both ES 2 and ES 3 contexts.
const char* kVertexShader = R"(
uniform mat4 uMatrix;
attribute vec2 aPos;
attribute vec2 aUv;
attribute vec4 aColor;
varying vec2 vUv;
varying vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uMatrix * vec4(aPos, 0.0, 1.0);
}
)";
const char* kFragmentShader = R"(
precision mediump float;
uniform sampler2D uTexture;
varying vec2 vUv;
varying vec4 vColor;
void main() {
    gl_FragColor = texture2D(uTexture, vUv) * vColor;
}
)";

GLuint Compile(GLenum kind, const char* source) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        SDL_Log("shader does not compile: %s", log);
    }
    return s;
}

uint8_t Byte(float v) {
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
}  // namespace

// Red lands in the lowest byte, so a little-endian machine stores r, g, b, a in the order the
// colour attribute reads them. White at alpha 0.5 packs to 0x80808080.
uint32_t PackColor(common::Color c) {
    const float a = std::clamp(c.a, 0.0f, 1.0f);
    return uint32_t(Byte(c.r * a)) | uint32_t(Byte(c.g * a)) << 8 | uint32_t(Byte(c.b * a)) << 16 |
           uint32_t(Byte(a)) << 24;
}

Batch::Batch() {
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader), fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    // Locations take effect only at link time, so these come before glLinkProgram; Submit uses the
    // same 0, 1 and 2.
    glBindAttribLocation(program_, 0, "aPos");
    glBindAttribLocation(program_, 1, "aUv");
    glBindAttribLocation(program_, 2, "aColor");
    glLinkProgram(program_);
    // The program keeps attached shaders alive; these are freed together with it.
    glDeleteShader(vs);
    glDeleteShader(fs);
    matrixLoc_ = glGetUniformLocation(program_, "uMatrix");
    samplerLoc_ = glGetUniformLocation(program_, "uTexture");
    glGenBuffers(1, &buffer_);
    vertices_.reserve(1 << 14);
}

Batch::~Batch() {
    glDeleteBuffers(1, &buffer_);
    glDeleteProgram(program_);
}

void Batch::Clear() {
    vertices_.clear();
    runs_.clear();
}

// Must run before the vertices are appended, because a new run starts at the current end of the
// list, and exactly `count` vertices must follow. Only the last run can grow: merging with an
// earlier one would change the drawing order, which blending and stencil marks depend on. Two
// quads alike in texture and test make one run of 12.
void Batch::Begin(GLuint texture, StencilTest test, int count) {
    if (runs_.empty() || runs_.back().texture != texture || runs_.back().test != test)
        runs_.push_back({texture, test, int(vertices_.size()), 0});
    runs_.back().count += count;
}

void Batch::Quad(const std::array<common::Vec2, 4>& c, const Region& r, uint32_t rgba, StencilTest test,
                 bool flipX, bool flipY) {
    float u0 = r.u0, u1 = r.u1, v0 = r.v0, v1 = r.v1;
    if (flipX) std::swap(u0, u1);
    if (flipY) std::swap(v0, v1);
    Begin(r.texture, test, 6);
    const Vertex tl{c[0].x, c[0].y, u0, v0, rgba}, tr{c[1].x, c[1].y, u1, v0, rgba},
        br{c[2].x, c[2].y, u1, v1, rgba}, bl{c[3].x, c[3].y, u0, v1, rgba};
    // Corners come clockwise from the top left in texture terms; the two triangles share the
    // diagonal from the first to the third.
    vertices_.insert(vertices_.end(), {tl, tr, br, tl, br, bl});
}

// All three corners take the region's first texture coordinate, so the triangle has one flat
// colour.
void Batch::Triangle(common::Vec2 a, common::Vec2 b, common::Vec2 c, const Region& w, uint32_t rgba,
                     StencilTest test) {
    Begin(w.texture, test, 3);
    vertices_.push_back({a.x, a.y, w.u0, w.v0, rgba});
    vertices_.push_back({b.x, b.y, w.u0, w.v0, rgba});
    vertices_.push_back({c.x, c.y, w.u0, w.v0, rgba});
}

void Batch::Triangles(const std::vector<common::Vec2>& p, const Region& w, uint32_t rgba, StencilTest test) {
    if (p.size() < 3) return;
    // Leftover points are dropped, 8 becoming 6, since a partial triangle would shift every later
    // one in the run.
    const size_t n = p.size() - p.size() % 3;
    Begin(w.texture, test, int(n));
    for (size_t i = 0; i < n; ++i) vertices_.push_back({p[i].x, p[i].y, w.u0, w.v0, rgba});
}

void Batch::Submit(const std::array<float, 16>& matrix) {
    if (runs_.empty()) return;
    vertices += int(vertices_.size());
    glUseProgram(program_);
    glUniformMatrix4fv(matrixLoc_, 1, GL_FALSE, matrix.data());
    glUniform1i(samplerLoc_, 0);
    glActiveTexture(GL_TEXTURE0);
    // Uploads between passes bind other textures.
    boundTexture_ = 0;
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(Vertex)), vertices_.data(),
                 GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // The offsets mirror Vertex: position at 0, texture coordinate at 8, colour at 16. GL_TRUE
    // scales colour bytes to 0..1.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    StencilTest current = StencilTest::Always;
    bool stencilOn = false, colorOn = true;
    for (const Run& run : runs_) {
        if (run.texture != boundTexture_) {
            glBindTexture(GL_TEXTURE_2D, run.texture);
            boundTexture_ = run.texture;
            ++textureSwitches;
        }
        // The first run always enters, even with Always, because the stencil function left from
        // earlier drawing is unknown.
        if (!stencilOn || run.test != current) {
            if (!stencilOn) glEnable(GL_STENCIL_TEST);
            stencilOn = true;
            current = run.test;
            const bool write = run.test == StencilTest::Write;
            if (write != !colorOn) {
                glColorMask(!write, !write, !write, !write);
                colorOn = !write;
            }
            switch (run.test) {
                case StencilTest::Always:
                    glStencilFunc(GL_ALWAYS, 0, 0xFF);
                    break;
                case StencilTest::Inside:
                    glStencilFunc(GL_EQUAL, 1, 0xFF);
                    break;
                case StencilTest::Outside:
                    glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
                    break;
                // Marks every pixel its triangles cover with 1, whatever the texture's alpha,
                // while colour writes are off. Inside and Outside runs added later test against
                // that mark.
                case StencilTest::Write:
                    glStencilFunc(GL_ALWAYS, 1, 0xFF);
                    break;
            }
            glStencilOp(GL_KEEP, GL_KEEP, write ? GL_REPLACE : GL_KEEP);
        }
        glDrawArrays(GL_TRIANGLES, run.first, run.count);
        ++drawCalls;
    }
    // The colour mask outlives this call and would also limit glClear, so a batch ending in a
    // Write run must restore it.
    if (!colorOn) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    Clear();
}

}  // namespace client
