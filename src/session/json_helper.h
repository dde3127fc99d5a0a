#pragma once
// Arrays of records in JSON: an array travels wrapped in an object with the single key "Items".
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace session {

class JsonHelper {
public:
    template <typename T>
    struct Wrapper {
        std::vector<T> Items;
    };

    // Reads {"Items": [...]}, each element with T::FromJson. Anything else (not JSON, other or extra
    // keys, an element that does not read) gives none, with `error` saying why.
    template <typename T>
    static std::optional<std::vector<T>> FromJson(std::string_view json, std::string* error = nullptr) {
        auto items = ItemsOf(json, error);
        if (!items) return std::nullopt;
        Wrapper<T> wrapper;
        wrapper.Items.reserve(items->size());
        for (const auto& element : *items) {
            auto item = T::FromJson(element, error);
            if (!item) return std::nullopt;
            wrapper.Items.push_back(std::move(*item));
        }
        return std::move(wrapper.Items);
    }

private:
    static std::optional<nlohmann::ordered_json> ItemsOf(std::string_view json, std::string* error);
};

}  // namespace session
