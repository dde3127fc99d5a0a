#pragma once
// Curves as tuning fields: a curve in data is written inline in one of its JSON forms, or as the data
// path of a .json file holding one ("curves/flash_degree.json").
#include "common/curve.h"
#include "platform/core/field_codec.h"

namespace platform {

template <>
struct FieldCodec<common::Curve> {
    static constexpr bool supported = true;
    static const char* Name() { return "curve"; }
    static void Read(const Json& j, common::Curve& out, const LoadContext& ctx);
    static bool FromValue(const Value&, common::Curve&) { return false; }
};

// The curve in a data file, parsed once per process; throws LoadError naming the file.
std::shared_ptr<const common::Curve> LoadCurve(std::string_view path);

}  // namespace platform
