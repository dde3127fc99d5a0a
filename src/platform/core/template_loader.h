#pragma once
// Builds object trees from template and scene files. A tree is built detached (no hooks, not in the
// world) and handed over only when every part of it loaded, so a bad file leaves nothing behind.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/field_codec.h"
#include "platform/core/game_object.h"

namespace platform {

class World;

class TemplateLoader {
public:
    struct Built {
        std::vector<std::unique_ptr<GameObject>> objects;  // creation order: parents before children
        GameObject* root = nullptr;
        std::vector<GameObject*> roots;  // scenes: every top-level object
        std::string map;                 // scenes: the map's data path, if any
    };

    // A template's first build reads its data and keeps what it did; later builds repeat that
    // without reading the data again (and give the same objects, components and field values).
    static Built Build(World& world, std::string_view templatePath);
    struct Prototype;
    // Always from the data (and, when `record` is given, writing down the steps into it).
    static Built BuildFromData(World& world, std::string_view templatePath, Prototype* record = nullptr);
    static Built BuildScene(World& world, std::string_view scenePath);
    // Deletes a detached tree without calling any hook.
    static void Discard(std::vector<std::unique_ptr<GameObject>>& objects);

    // Reads a JSON value as a loose Value (for fixed wiring arguments and settings).
    static Value JsonToValue(const Json& j);

private:
    struct Builder;
    static Built Replay(World& world, const Prototype& proto);
};

}  // namespace platform
