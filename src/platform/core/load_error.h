#pragma once
// Errors of data loading: they name the file, the object and the field that was wrong.
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class GameObject;

class LoadError : public std::runtime_error {
public:
    LoadError(std::string file, std::string object, std::string field, const std::string& message);
    const std::string& file() const { return file_; }
    const std::string& object() const { return object_; }
    const std::string& field() const { return field_; }
    const std::string& message() const { return message_; }

private:
    std::string file_, object_, field_, message_;
};

// Where a loader is while reading data, so that errors can say so, and what it must finish once the
// whole object tree exists (references between objects, event wiring).
class LoadContext {
public:
    std::string file;
    std::string object;
    std::string field;
    // The root of the instance being built; references are relative paths from it.
    GameObject* root = nullptr;
    std::vector<std::function<void()>>* deferred = nullptr;
    // While a scene loads: its top-level objects, which "/Name/child" paths start from.
    const std::vector<GameObject*>* sceneRoots = nullptr;

    [[noreturn]] void Fail(const std::string& message) const {
        throw LoadError(file, object, field, message);
    }
    void Defer(std::function<void()> fn) const;
    // An object by a path relative to the instance root ("" or "." for the root itself), or from a
    // scene's top-level object ("/Name/child"); fails when missing.
    GameObject& ResolveObject(std::string_view path) const;
};

}  // namespace platform
