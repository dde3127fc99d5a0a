/*
 * Supplies small value types for vectors and colours, with the arithmetic and angle helpers built
 * on them. Operators return new values, apart from the compound assignments of Vec2, which change
 * it in place. The angle helpers share one convention: Cross is positive for a counter-clockwise
 * turn, and an object's rotation is measured from its up axis, so 0 degrees means (0, 1).
 */
#pragma once
// Plain 2D/3D vectors and colours in the game's geometry: x right, y up, angles in degrees,
// positive angles counter-clockwise on screen.
#include <cmath>

namespace common {

inline constexpr float kDegToRad = 0.017453292519943295f;
inline constexpr float kRadToDeg = 57.29578f;
// A vector this short or shorter normalises to zero.
inline constexpr float kNormalizeEpsilon = 1e-5f;

// Equality compares the components exactly, so computed positions that differ by rounding are
// unequal, and a vector holding NaN does not equal itself.
struct Vec2 {
    float x = 0, y = 0;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    static constexpr Vec2 Zero() { return {0, 0}; }
    static constexpr Vec2 Up() { return {0, 1}; }
    static constexpr Vec2 Right() { return {1, 0}; }

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    // There is no test for s = 0, which gives infinities or NaN; Normalized checks the length
    // before it divides.
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vec2& operator-=(Vec2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    Vec2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr bool operator==(const Vec2&) const = default;

    float Length() const { return std::sqrt(x * x + y * y); }
    // Avoids the square root, which suits comparisons against a squared limit: within 5 units
    // means SqrLength() <= 25.
    constexpr float SqrLength() const { return x * x + y * y; }
    // (3, 4) has length 5 and becomes (0.6, 0.8). Callers cannot count on unit length, since a
    // very short vector gives zero, and so does one with a NaN length because the comparison is
    // then false.
    Vec2 Normalized() const {
        float len = Length();
        return len > kNormalizeEpsilon ? Vec2{x / len, y / len} : Vec2{};
    }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

inline constexpr Vec2 operator*(float s, Vec2 v) {
    return v * s;
}
// Positive when the vectors are less than 90 degrees apart, 0 when perpendicular, negative beyond
// that.
inline constexpr float Dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
// The z part of the 3D cross product. Its sign tells the side: (1, 0) with (0, 1) gives 1, so b
// lies counter-clockwise of a; swapping them gives -1.
inline constexpr float Cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
inline float Distance(Vec2 a, Vec2 b) {
    return (a - b).Length();
}

// Turns v counter-clockwise by `degrees`.
inline Vec2 Rotate(Vec2 v, float degrees) {
    float r = degrees * kDegToRad;
    float c = std::cos(r), s = std::sin(r);
    // Turning (1, 0) by 90 degrees gives (0, 1), apart from rounding.
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The signed angle in degrees from `from` to `to` in (-180, 180], counter-clockwise positive.
inline float SignedAngle(Vec2 from, Vec2 to) {
    // Cross and Dot both carry the product of the two lengths as a factor, and atan2 depends on
    // their ratio and signs, so the inputs need not be normalised.
    return std::atan2(Cross(from, to), Dot(from, to)) * kRadToDeg;
}

// The rotation (degrees) of an object whose local up axis points along `dir`.
inline float UpToRotation(Vec2 dir) {
    // Negating x makes counter-clockwise positive: (-1, 0) gives 90 and (1, 0) gives -90. The
    // length of dir does not matter.
    return std::atan2(-dir.x, dir.y) * kRadToDeg;
}
// The local up axis of an object turned by `degrees`.
inline Vec2 RotationToUp(float degrees) {
    // The inverse of UpToRotation for directions of unit length: 90 degrees gives (-1, 0), up to
    // rounding.
    return Rotate(Vec2::Up(), degrees);
}

struct Vec3 {
    float x = 0, y = 0, z = 0;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Not explicit, so a Vec2 can be passed where a Vec3 is expected and gets z = 0. The way back
    // has to be written out with xy(), which drops z.
    constexpr Vec3(Vec2 v, float z_ = 0) : x(v.x), y(v.y), z(z_) {}

    static constexpr Vec3 One() { return {1, 1, 1}; }

    constexpr Vec2 xy() const { return {x, y}; }
    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr bool operator==(const Vec3&) const = default;
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    Vec3 Normalized() const {
        float len = Length();
        return len > kNormalizeEpsilon ? Vec3{x / len, y / len, z / len} : Vec3{};
    }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

// A default Color is opaque white, not transparent; use Clear() for a colour with zero alpha.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr bool operator==(const Color&) const = default;
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Red() { return {1, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

// t is not limited, so Lerp(0, 10, 1.5) gives 15; pass t through Clamp01 where overshoot is
// unwanted.
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
// Expects lo <= hi. A NaN v fails both comparisons and comes back as NaN, also through Clamp01.
inline float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline float Clamp01(float v) {
    return Clamp(v, 0.0f, 1.0f);
}

}  // namespace common
