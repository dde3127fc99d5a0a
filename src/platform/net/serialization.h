#pragma once
// The byte form of everything the networking layer sends: a writer, a bounds-checked reader that
// never throws (a failed read sets a flag and a reason), and NetCodec<T>, the encoding of each value
// type that variables and RPC arguments may have. A game type joins by specialising NetCodec or by
// giving itself `void NetWrite(NetWriter&) const` and `bool NetRead(NetReader&, const NetLimits&)`.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/team.h"
#include "common/vec.h"
#include "platform/core/field_codec.h"

namespace platform {

// Per-field limits applied when reading.
struct NetLimits {
    // Longest accepted string, in UTF-16 code units (also for UTF-8 strings).
    uint32_t maxStringLength = 256;
};

class NetWriter {
public:
    NetWriter() = default;
    explicit NetWriter(std::vector<uint8_t>& external) : buf_(&external) {}

    void U8(uint8_t v) { buf().push_back(v); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    // LEB128: 7 bits a byte; ids and lengths are mostly one byte.
    void VarU(uint64_t v) {
        while (v >= 0x80) {
            U8(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        U8(static_cast<uint8_t>(v));
    }
    void VarS(int64_t v) { VarU((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
    void Bytes(std::span<const uint8_t> b) {
        VarU(b.size());
        Raw(b.data(), b.size());
    }
    void Str(std::string_view s) {
        VarU(s.size());
        Raw(s.data(), s.size());
    }
    void Str16(std::u16string_view s) {
        VarU(s.size());
        for (char16_t c : s) U16(static_cast<uint16_t>(c));
    }
    void Raw(const void* p, size_t n) {
        auto& b = buf();
        size_t at = b.size();
        b.resize(at + n);
        if (n) std::memcpy(b.data() + at, p, n);
    }

    size_t size() const { return buf_ ? buf_->size() : own_.size(); }
    std::vector<uint8_t>& buffer() { return buf(); }
    std::vector<uint8_t> Take() { return std::move(buf()); }
    void Clear() { buf().clear(); }

private:
    std::vector<uint8_t>& buf() { return buf_ ? *buf_ : own_; }
    std::vector<uint8_t> own_;
    std::vector<uint8_t>* buf_ = nullptr;
};

class NetReader {
public:
    NetReader() = default;
    explicit NetReader(std::span<const uint8_t> data) : data_(data) {}

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    // The first reason a read failed (a static description).
    const char* error() const { return error_; }
    size_t remaining() const { return failed_ ? 0 : data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }
    size_t position() const { return pos_; }
    // Marks the read as failed; the first reason is kept.
    bool Fail(const char* why) {
        if (!failed_) error_ = why;
        failed_ = true;
        return false;
    }

    uint8_t U8() {
        uint8_t v = 0;
        Raw(&v, 1);
        return v;
    }
    bool Bool() {
        uint8_t v = U8();
        if (v > 1) Fail("bool out of range");
        return v == 1;
    }
    uint16_t U16() { return Pod<uint16_t>(); }
    uint32_t U32() { return Pod<uint32_t>(); }
    uint64_t U64() { return Pod<uint64_t>(); }
    float F32() { return Pod<float>(); }
    double F64() { return Pod<double>(); }
    // A float that must be finite.
    float FiniteF32() {
        float v = F32();
        if (!std::isfinite(v)) Fail("float not finite");
        return std::isfinite(v) ? v : 0.0f;
    }
    double FiniteF64() {
        double v = F64();
        if (!std::isfinite(v)) Fail("double not finite");
        return std::isfinite(v) ? v : 0.0;
    }
    uint64_t VarU() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = U8();
            if (failed_) return 0;
            if (shift == 63 && b > 1) {
                Fail("varint too long");
                return 0;
            }
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        Fail("varint too long");
        return 0;
    }
    int64_t VarS() {
        uint64_t u = VarU();
        return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
    }
    // A length that must not exceed `limit` nor the bytes left (each unit taking `unitBytes`).
    size_t Length(size_t limit, size_t unitBytes = 1) {
        uint64_t n = VarU();
        if (failed_) return 0;
        if (n > limit) {
            Fail("length over its limit");
            return 0;
        }
        if (n * unitBytes > remaining()) {
            Fail("length past the end");
            return 0;
        }
        return static_cast<size_t>(n);
    }
    std::span<const uint8_t> Bytes(size_t limit) {
        size_t n = Length(limit);
        if (failed_) return {};
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // UTF-8 text, checked to be well formed and at most `maxUnits` UTF-16 code units long.
    std::string Str(uint32_t maxUnits);
    std::u16string Str16(uint32_t maxUnits);

    void Raw(void* out, size_t n) {
        if (failed_ || n > data_.size() - pos_) {
            Fail("message truncated");
            std::memset(out, 0, n);
            return;
        }
        if (n) std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
    }
    std::span<const uint8_t> Rest() {
        if (failed_) return {};
        auto s = data_.subspan(pos_);
        pos_ = data_.size();
        return s;
    }

private:
    template <typename T>
    T Pod() {
        T v{};
        Raw(&v, sizeof(T));
        return v;
    }
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool failed_ = false;
    const char* error_ = "";
};

// UTF-16 code units of well-formed UTF-8 text, or -1 when it is not well formed.
long Utf16Length(std::string_view utf8);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Which values of an enumeration are valid on the wire. Enumerations with EnumNames take their
// count; others may specialise this; the default accepts any value of the underlying type.
template <typename E>
struct NetEnumRange {
    static bool Valid(int64_t v) {
        if constexpr (EnumNames<E>::count > 0)
            return v >= 0 && v < EnumNames<E>::count;
        else
            return true;
    }
};
template <>
struct NetEnumRange<common::Team> {
    static bool Valid(int64_t v) { return v >= 0 && v <= 2; }
};

template <typename T, typename Enable = void>
struct NetCodec {
    static constexpr bool supported = false;
};

template <>
struct NetCodec<bool> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, bool v) { w.Bool(v); }
    static bool Read(NetReader& r, bool& v, const NetLimits&) {
        v = r.Bool();
        return r.ok();
    }
};

template <typename T>
struct NetCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, T v) {
        if constexpr (sizeof(T) == 1)
            w.U8(static_cast<uint8_t>(v));
        else if constexpr (std::is_signed_v<T>)
            w.VarS(v);
        else
            w.VarU(v);
    }
    static bool Read(NetReader& r, T& v, const NetLimits&) {
        if constexpr (sizeof(T) == 1) {
            v = static_cast<T>(r.U8());
        } else if constexpr (std::is_signed_v<T>) {
            int64_t x = r.VarS();
            if (x < std::numeric_limits<T>::min() || x > std::numeric_limits<T>::max())
                return r.Fail("integer out of range");
            v = static_cast<T>(x);
        } else {
            uint64_t x = r.VarU();
            if (x > std::numeric_limits<T>::max()) return r.Fail("integer out of range");
            v = static_cast<T>(x);
        }
        return r.ok();
    }
};

template <typename E>
struct NetCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, E v) { w.VarS(static_cast<int64_t>(v)); }
    static bool Read(NetReader& r, E& v, const NetLimits&) {
        int64_t x = r.VarS();
        using U = std::underlying_type_t<E>;
        if (r.failed()) return false;
        if (x < static_cast<int64_t>(std::numeric_limits<U>::min()) ||
            (x > 0 && static_cast<uint64_t>(x) > static_cast<uint64_t>(std::numeric_limits<U>::max())) ||
            !NetEnumRange<E>::Valid(x))
            return r.Fail("enumeration value out of range");
        v = static_cast<E>(x);
        return true;
    }
};

template <>
struct NetCodec<float> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, float v) { w.F32(v); }
    static bool Read(NetReader& r, float& v, const NetLimits&) {
        v = r.FiniteF32();
        return r.ok();
    }
};

template <>
struct NetCodec<double> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, double v) { w.F64(v); }
    static bool Read(NetReader& r, double& v, const NetLimits&) {
        v = r.FiniteF64();
        return r.ok();
    }
};

template <>
struct NetCodec<common::Vec2> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, common::Vec2 v) {
        w.F32(v.x);
        w.F32(v.y);
    }
    static bool Read(NetReader& r, common::Vec2& v, const NetLimits&) {
        v.x = r.FiniteF32();
        v.y = r.FiniteF32();
        return r.ok();
    }
};

template <>
struct NetCodec<common::Vec3> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, common::Vec3 v) {
        w.F32(v.x);
        w.F32(v.y);
        w.F32(v.z);
    }
    static bool Read(NetReader& r, common::Vec3& v, const NetLimits&) {
        v.x = r.FiniteF32();
        v.y = r.FiniteF32();
        v.z = r.FiniteF32();
        return r.ok();
    }
};

// UTF-8 text (the C++ side's strings).
template <>
struct NetCodec<std::string> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, const std::string& v) { w.Str(v); }
    static bool Read(NetReader& r, std::string& v, const NetLimits& l) {
        v = r.Str(l.maxStringLength);
        return r.ok();
    }
};

// 16-bit characters on the wire (the player record's text form).
template <>
struct NetCodec<std::u16string> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, const std::u16string& v) { w.Str16(v); }
    static bool Read(NetReader& r, std::u16string& v, const NetLimits& l) {
        v = r.Str16(l.maxStringLength);
        return r.ok();
    }
};

// Types that serialise themselves.
template <typename T>
concept SelfSerialising = requires(const T& c, T& m, NetWriter& w, NetReader& r, const NetLimits& l) {
    {c.NetWrite(w)};
    { m.NetRead(r, l) } -> std::convertible_to<bool>;
};
template <typename T>
struct NetCodec<T, std::enable_if_t<SelfSerialising<T>>> {
    static constexpr bool supported = true;
    static void Write(NetWriter& w, const T& v) { v.NetWrite(w); }
    static bool Read(NetReader& r, T& v, const NetLimits& l) { return v.NetRead(r, l) && r.ok(); }
};

template <typename T>
concept NetSerialisable = NetCodec<std::remove_cvref_t<T>>::supported;

}  // namespace platform
