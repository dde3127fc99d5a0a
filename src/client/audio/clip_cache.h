#pragma once
// Decoded sounds, loaded once per asset path and kept for the process. A file that cannot be read
// or decoded is logged once, naming it, and stays silent.
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct Mix_Chunk;

namespace client {

class ClipCache {
public:
    using Chunk = std::shared_ptr<Mix_Chunk>;
    // The decoded sound at an asset path, or null (logged on the first try) when it cannot be had.
    Chunk Get(const std::string& path);
    size_t size() const { return chunks_.size(); }
    // Frees every sound; the device must still be open.
    void Clear() { chunks_.clear(); }

private:
    std::map<std::string, Chunk, std::less<>> chunks_;
};

}  // namespace client
