#pragma once
// A sound asset. Its length is read from the file so that "remove after the clip's length" works on a
// headless server exactly as on a client.
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/field_codec.h"

namespace platform {

class AudioClip {
public:
    AudioClip(std::string path, float length) : path_(std::move(path)), length_(length) {}
    const std::string& path() const { return path_; }
    const std::string& name() const { return path_; }
    // Seconds.
    float length() const { return length_; }

    // Loads a WAV file (PCM or float, any rate and channel count) or an Ogg Vorbis file under the
    // assets folder.
    static std::shared_ptr<const AudioClip> Load(std::string_view relativePath);

private:
    std::string path_;
    float length_;
};

using AudioClipRef = std::shared_ptr<const AudioClip>;

}  // namespace platform
