/*
 * Words loading errors, and gives loaders delayed work and lookup of objects by path. A failed
 * lookup throws through Fail with the context's file, object and field.
 */
#include "platform/core/load_error.h"

#include "platform/core/game_object.h"

namespace platform {

namespace {
std::string Describe(const std::string& file, const std::string& object, const std::string& field,
                     const std::string& message) {
    std::string s = file.empty() ? std::string("<data>") : file;
    if (!object.empty()) s += ": object \"" + object + "\"";
    if (!field.empty()) s += ": field \"" + field + "\"";
    return s + ": " + message;
}
}  // namespace

// The base is built first, so Describe reads the strings before they are moved into the members.
LoadError::LoadError(std::string file, std::string object, std::string field, const std::string& message)
    : std::runtime_error(Describe(file, object, field, message)),
      file_(std::move(file)),
      object_(std::move(object)),
      field_(std::move(field)),
      message_(message) {}

// With no list to collect it, the work runs at once.
void LoadContext::Defer(std::function<void()> fn) const {
    if (deferred)
        deferred->push_back(std::move(fn));
    else
        fn();
}

GameObject& LoadContext::ResolveObject(std::string_view path) const {
    if (!path.empty() && path[0] == '/') {
        std::string_view rest = path.substr(1);
        // "/Door/Handle/Left" gives first "Door" and tail "Handle/Left"; "/Door" gives an empty
        // tail.
        std::string_view first = rest.substr(0, rest.find('/'));
        std::string_view tail =
            first.size() < rest.size() ? rest.substr(first.size() + 1) : std::string_view{};
        // Root names may repeat: when one root lacks the tail, the search goes on to the next of
        // that name.
        if (sceneRoots)
            for (GameObject* r : *sceneRoots)
                if (r->name == first)
                    if (Transform* t = r->transform().Find(tail)) return t->gameObject();
        Fail("no scene object at path \"" + std::string(path) + "\"");
    }
    if (!root) Fail("object references need an instance");
    Transform* t = root->transform().Find(path);
    if (!t) Fail("no object at path \"" + std::string(path) + "\"");
    return t->gameObject();
}

}  // namespace platform
