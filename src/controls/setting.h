#pragma once
#include <string>
#include <string_view>

namespace controls {

// Settings live in the preferences store under "Settings." followed by the setting's key.
struct Setting {
    static std::string GetFullKey(std::string_view key) { return "Settings." + std::string(key); }
};

}  // namespace controls
