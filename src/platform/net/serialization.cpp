/*
 * Converts text between UTF-8 and UTF-16 and reads the two string forms from a NetReader. The
 * strict decoder NextCodePoint serves both Utf16Length, which gives up at the first malformed
 * byte, and Utf8ToUtf16, which replaces that byte and goes on. Str relies on the strict count to
 * refuse bad or overlong network text, while Str16 reads raw 16-bit units without looking at
 * surrogate pairing.
 */
#include "platform/net/serialization.h"

namespace platform {

namespace {

// Decodes one code point at `i`; false when the bytes are not well-formed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
bool NextCodePoint(std::string_view s, size_t& i, char32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        i += 1;
        return true;
    }
    int n;
    // Smallest value that needs this many bytes. The bytes C0 80 decode to 0, which is below 0x80,
    // so the final check refuses them as overlong.
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return false;
    }
    // i + n is the index of the last continuation byte, so it must be inside the text before the
    // loop reads it.
    if (i + static_cast<size_t>(n) >= s.size()) return false;
    for (int k = 1; k <= n; ++k) {
        unsigned char t = b(i + k);
        if ((t & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (t & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
    return true;
}

}  // namespace

long Utf16Length(std::string_view utf8) {
    long units = 0;
    size_t i = 0;
    char32_t cp;
    while (i < utf8.size()) {
        if (!NextCodePoint(utf8, i, cp)) return -1;
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    size_t i = 0;
    char32_t cp;
    while (i < utf8.size()) {
        if (!NextCodePoint(utf8, i, cp)) {
            // A failed decode leaves i where it was, so stepping one byte resynchronises: E2 82 41
            // gives two U+FFFD and then "A".
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, whose upper bits give D83D and lower ten bits DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string NetReader::Str(uint32_t maxUnits) {
    // A UTF-16 unit takes at most 3 UTF-8 bytes (a pair of units takes 4).
    size_t n = Length(static_cast<size_t>(maxUnits) * 3);
    // An empty string also has length 0, so the flag tells failure apart, not n.
    if (failed_) return {};
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    long units = Utf16Length(s);
    if (units < 0) {
        Fail("string is not UTF-8");
        return {};
    }
    // The byte bound above is loose: with maxUnits 2 it lets "abcdef" through, and this count of 6
    // refuses it.
    if (static_cast<unsigned long>(units) > maxUnits) {
        Fail("string over its length limit");
        return {};
    }
    return s;
}

std::u16string NetReader::Str16(uint32_t maxUnits) {
    // Length checks n * 2 against the bytes left, so a huge count fails before the string is
    // allocated.
    size_t n = Length(maxUnits, 2);
    if (failed_) return {};
    std::u16string s(n, u'\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(U16());
    return s;
}

}  // namespace platform
