/*
 * Connects curves to the asset cache and to field reading. A string in data goes through LoadCurve
 * to the shared cached curve, while any other JSON is parsed straight into the field. The loader
 * registered during static initialization is what Assets::Load runs on a cache miss.
 */
#include "platform/anim/curve_codec.h"

namespace platform {

std::shared_ptr<const common::Curve> LoadCurve(std::string_view path) {
    return Assets::Load<common::Curve>(path);
}

void FieldCodec<common::Curve>::Read(const Json& j, common::Curve& out, const LoadContext& ctx) {
    if (j.is_string()) {
        try {
            // Copied, so later changes to the field leave the shared cached curve alone.
            out = *LoadCurve(j.get<std::string>());
        } catch (const LoadError& e) {
            ctx.Fail(e.what());
        }
        return;
    }
    std::string error;
    if (!common::CurveFromJson(j, out, error)) ctx.Fail("bad curve: " + error);
}

namespace {
[[maybe_unused]] const bool registered = [] {
    Assets::RegisterLoader<common::Curve>([](std::string_view p) {
        std::string path(p);
        auto data = Assets::Json(path);
        auto curve = std::make_shared<common::Curve>();
        std::string error;
        if (!common::CurveFromJson(*data, *curve, error))
            throw LoadError(path, "", "", "bad curve: " + error);
        return std::shared_ptr<const common::Curve>(std::move(curve));
    });
    return true;
}();
}  // namespace

}  // namespace platform
