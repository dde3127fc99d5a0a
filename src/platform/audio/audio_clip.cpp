/*
 * Finds the playing time of a sound file from its headers, without decoding samples. Load reads
 * the whole file, picks the WAV or Ogg parser by its first bytes, and builds a clip from the path
 * and the length. Data that a parser cannot measure ends in a LoadError naming the path. The
 * registered loader lets Assets::Load cache the clips.
 */
#include "platform/audio/audio_clip.h"

#include <cstring>

namespace platform {

namespace {

uint32_t U32(const unsigned char* p) {
    // The top byte is widened to unsigned first, because as an int a value of 0x80 or more would
    // be shifted into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t U16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Walks the chunks after the 12-byte RIFF header until the data chunk, then divides its size by
// the byte rate. With 88200 data bytes at 44100 bytes per second the length is 2 seconds.
float WavLength(const std::string& data, const std::string& path) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    if (n < 12 || std::memcmp(bytes, "RIFF", 4) || std::memcmp(bytes + 8, "WAVE", 4))
        throw LoadError(path, "", "", "not a WAV file");
    uint32_t byteRate = 0;
    for (size_t at = 12; at + 8 <= n;) {
        const unsigned char* hdr = bytes + at;
        // Held in 64 bits so that adding the padding byte below cannot wrap a size of 0xFFFFFFFF
        // to zero and stall the walk.
        const uint64_t size = U32(hdr + 4);
        at += 8;
        if (!std::memcmp(hdr, "fmt ", 4)) {
            if (size < 16 || at + 16 > n) break;
            byteRate = U32(bytes + at + 8);
            (void)U16(bytes + at);
        } else if (!std::memcmp(hdr, "data", 4)) {
            // The format chunk has to come before the data chunk; otherwise there is no rate to
            // divide by and the file is rejected.
            if (byteRate == 0) break;
            return static_cast<float>(static_cast<double>(size) / byteRate);
        }
        // Chunk bodies are padded to an even length, so a 5-byte body advances by 6.
        at += size + (size & 1);
    }
    throw LoadError(path, "", "", "WAV file without format or data chunk");
}

uint64_t U64(const unsigned char* p) {
    return U32(p) | (uint64_t(U32(p + 4)) << 32);
}

// An Ogg Vorbis file's length: the last page's granule position (samples) over the rate in the
// identification header, so long music need not be stored as WAV.
float OggLength(const std::string& data, const std::string& path) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const size_t n = data.size();
    if (n < 28) throw LoadError(path, "", "", "Ogg file too short");
    // The first packet follows the 27-byte page header and its segment table, whose entry count is
    // byte 26. With one entry the packet starts at offset 28.
    const size_t packet = 27 + size_t(bytes[26]);
    if (packet + 16 > n || std::memcmp(bytes + packet, "\x01vorbis", 7))
        throw LoadError(path, "", "", "Ogg file without a Vorbis stream");
    const uint32_t rate = U32(bytes + packet + 12);
    if (rate == 0) throw LoadError(path, "", "", "Ogg Vorbis file with a zero sample rate");
    // Searches backwards for the last page. The decrement in the condition makes the first offset
    // tried n - 27, the last place a whole page header fits: 73 for a 100-byte file. Offset 0 is
    // still tried before the loop ends.
    for (size_t at = n - 27 + 1; at-- > 0;) {
        if (std::memcmp(bytes + at, "OggS", 4)) continue;
        const uint64_t granule = U64(bytes + at + 6);
        if (granule == ~uint64_t{0}) continue;  // a page where no packet ends
        return static_cast<float>(static_cast<double>(granule) / rate);
    }
    throw LoadError(path, "", "", "Ogg file without a final page");
}

}  // namespace

std::shared_ptr<const AudioClip> AudioClip::Load(std::string_view relativePath) {
    std::string path(relativePath);
    std::string data = Assets::Read(relativePath);
    // The content decides the format, so the file extension has no influence.
    const bool ogg = data.size() >= 4 && !std::memcmp(data.data(), "OggS", 4);
    return std::make_shared<AudioClip>(path, ogg ? OggLength(data, path) : WavLength(data, path));
}

namespace {
[[maybe_unused]] const bool registered = [] {
    Assets::RegisterLoader<AudioClip>([](std::string_view p) { return AudioClip::Load(p); });
    return true;
}();
}  // namespace

}  // namespace platform
