#include "platform/audio/audio_clip.h"

#include <cstring>
#include <fstream>

namespace platform {

namespace {

uint32_t U32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t U16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

float WavLength(std::ifstream& in, const std::string& path) {
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), 12) || std::memcmp(riff, "RIFF", 4) ||
        std::memcmp(riff + 8, "WAVE", 4))
        throw LoadError(path, "", "", "not a WAV file");
    uint32_t byteRate = 0;
    for (;;) {
        unsigned char hdr[8];
        if (!in.read(reinterpret_cast<char*>(hdr), 8)) break;
        uint32_t size = U32(hdr + 4);
        if (!std::memcmp(hdr, "fmt ", 4)) {
            unsigned char fmt[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) break;
            byteRate = U32(fmt + 8);
            (void)U16(fmt);
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (!std::memcmp(hdr, "data", 4)) {
            if (byteRate == 0) break;
            return static_cast<float>(static_cast<double>(size) / byteRate);
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    throw LoadError(path, "", "", "WAV file without format or data chunk");
}

}  // namespace

std::shared_ptr<const AudioClip> AudioClip::Load(std::string_view relativePath) {
    std::string path(relativePath);
    std::ifstream in = Assets::Open(relativePath);
    return std::make_shared<AudioClip>(path, WavLength(in, path));
}

namespace {
[[maybe_unused]] const bool registered = [] {
    Assets::RegisterLoader<AudioClip>([](std::string_view p) { return AudioClip::Load(p); });
    return true;
}();
}  // namespace

}  // namespace platform
