/*
 * Decodes a sound on the first request for its path and answers later ones from the map.
 */
#include "client/audio/clip_cache.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include "platform/core/assets.h"
#include "platform/core/log.h"

namespace client {

ClipCache::Chunk ClipCache::Get(const std::string& path) {
    if (auto it = chunks_.find(path); it != chunks_.end()) return it->second;
    Chunk chunk;
    std::string why;
    try {
        const std::string bytes = platform::Assets::Read(path);
        // Decoded at once into the device's format, so the bytes need not outlive the call.
        SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        // The 1 has the mixer close rw even when decoding fails; Mix_GetError also covers a null
        // rw.
        if (Mix_Chunk* c = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr)
            chunk = Chunk(c, Mix_FreeChunk);
        else
            why = Mix_GetError();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!chunk) platform::LogWarning("sound \"{}\" cannot be played, it stays silent: {}", path, why);
    // A null is stored too, so a bad path is not read or logged again until Clear.
    chunks_.emplace(path, chunk);
    return chunk;
}

}  // namespace client
