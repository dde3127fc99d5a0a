/*
 * Turns JSON colours, layer masks and template paths into field values, and reports other input
 * through ctx.Fail, which must not return because the code after it goes on as if the check had
 * passed.
 */
#include "platform/core/field_codec.h"

#include <cstdlib>

namespace platform {

void FieldCodec<common::Color>::Read(const Json& j, common::Color& out, const LoadContext& ctx) {
    if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
        out = {detail::ReadComponent(j[0], ctx), detail::ReadComponent(j[1], ctx),
               detail::ReadComponent(j[2], ctx), j.size() == 4 ? detail::ReadComponent(j[3], ctx) : 1.0f};
        return;
    }
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if (s.size() == 7 || s.size() == 9) {
            if (s[0] == '#' && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
                auto byte = [&](size_t i) {
                    // Two hex digits give 0 to 255, so "#ff8000" reads as 1, 128/255 (about 0.502)
                    // and 0, with alpha 1.
                    return std::strtol(s.substr(i, 2).c_str(), nullptr, 16) / 255.0f;
                };
                out = {byte(1), byte(3), byte(5), s.size() == 9 ? byte(7) : 1.0f};
                return;
            }
        }
    }
    ctx.Fail("expected a colour [r, g, b, a] or \"#rrggbb\"");
}

void FieldCodec<LayerMask>::Read(const Json& j, LayerMask& out, const LoadContext& ctx) {
    if (j.is_number_integer()) {
        out.value = static_cast<uint32_t>(j.get<int64_t>());
        return;
    }
    if (!j.is_array()) ctx.Fail("expected a layer mask (integer or list of layers)");
    out.value = 0;
    for (auto& e : j) {
        // Stays -1 for an element that is neither an integer nor a string, so the range test
        // rejects it.
        int layer = -1;
        if (e.is_number_integer())
            layer = e.get<int>();
        else if (e.is_string())
            layer = Layers::FromName(e.get<std::string>());
        if (layer < 0 || layer > 31) ctx.Fail("unknown layer " + e.dump());
        // Layers 0 and 3 give 1 | 8 = 9; a repeated layer changes nothing, and an empty list
        // leaves 0.
        out.value |= 1u << layer;
    }
}

void FieldCodec<TemplateRef>::Read(const Json& j, TemplateRef& out, const LoadContext& ctx) {
    if (j.is_null()) {
        out.path.clear();
        return;
    }
    if (!j.is_string()) ctx.Fail("expected a template path");
    std::string path = j.get<std::string>();
    try {
        // Loaded only to check that it parses to an object; the field keeps just the path.
        auto data = Assets::Json(path);
        if (!data->is_object()) ctx.Fail("template \"" + path + "\" is not an object");
    } catch (const LoadError& e) {
        ctx.Fail(std::string("bad template reference: ") + e.what());
    }
    out.path = std::move(path);
}

}  // namespace platform
