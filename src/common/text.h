#pragma once
// Small text helpers for command lines and data: lower-casing, whole-text integers in a range, HOST:PORT.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

inline std::string ToLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The integer the whole text spells, if it lies in [lo, hi].
template <typename T>
std::optional<T> ParseInteger(std::string_view text, T lo, T hi) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value < lo || value > hi)
        return std::nullopt;
    return value;
}

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

// "HOST:PORT" with a host of at least one character and a port of 1..65535 (the last colon splits).
inline std::optional<HostPort> ParseHostPort(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto port = ParseInteger<uint16_t>(text.substr(colon + 1), 1, 65535);
    if (!port) return std::nullopt;
    return HostPort{std::string(text.substr(0, colon)), *port};
}

}  // namespace common
