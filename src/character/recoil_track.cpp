/*
 * Loads recoil patterns from JSON and draws them as debug lines. Load turns a file into a shared
 * read-only track and is registered with the assets as the loader for that type. Each frame Draw
 * samples the track's curve at even steps, has LocalPoint place every angle one interval higher
 * than the last, and joins the points, with a small circle on each.
 */
#include "character/recoil_track.h"

#include <cmath>
#include <string>

#include "platform/core/assets.h"
#include "platform/core/load_error.h"
#include "platform/core/transform.h"
#include "platform/render/debug_draw.h"

namespace character {

using common::Vec2;

std::shared_ptr<const RecoilTrack> RecoilTrack::Load(std::string_view path) {
    const std::string file(path);
    auto data = platform::Assets::Json(file);
    if (!data->is_object()) throw platform::LoadError(file, "", "", "a recoil track must be a JSON object");
    auto track = std::make_shared<RecoilTrack>();
    for (auto it = data->begin(); it != data->end(); ++it) {
        // A misspelt key fails here; if it were skipped, the track would silently keep its default
        // curve. A file without the key does keep that default.
        if (it.key() != "recoilAngleChangeCurve")
            throw platform::LoadError(file, "", it.key(), "unknown field of a recoil track");
        std::string error;
        if (!common::CurveFromJson(it.value(), track->recoilAngleChangeCurve, error))
            throw platform::LoadError(file, "", it.key(), "bad curve: " + error);
    }
    return track;
}

namespace {
// The lambda runs when this constant is initialised, so no explicit registration call is needed.
[[maybe_unused]] const bool registered = [] {
    platform::Assets::RegisterLoader<RecoilTrack>([](std::string_view p) { return RecoilTrack::Load(p); });
    return true;
}();
}  // namespace

Vec2 RecoilTrackDisplay::LocalPoint(int i, float angle) const {
    // On the ray turned by `angle` from the facing, at the height of point i.
    const float height = pointDisplayYInterval * static_cast<float>(i);
    // Positive angles lean to the left: at height 1, an angle of 45° gives (-1, 1).
    return {-height * std::tan(angle * common::kDegToRad), height};
}

void RecoilTrackDisplay::Draw() {
    // Cleared before the early return, so a drawing that shows nothing leaves no old angles
    // behind.
    _recoilAngles.clear();
    // Also keeps the code below from asking an empty curve for its last key and from dividing by
    // zero.
    if (!recoilTrack || recoilTrack->recoilAngleChangeCurve.empty() || pointDisplayNumber <= 0) return;
    const common::Curve& curve = recoilTrack->recoilAngleChangeCurve;
    const float last = curve.lastKey().time;
    const platform::Transform& t = transform();
    Vec2 previous = t.position().xy();
    for (int i = 1; i <= pointDisplayNumber; ++i) {
        // With a last key at 1 and 10 points, point 3 reads the curve at 0.3.
        const float angle =
            curve.Evaluate(last / static_cast<float>(pointDisplayNumber) * static_cast<float>(i));
        // Stored before the check below, so the list has one angle per point, even for a point
        // that is not drawn.
        _recoilAngles.push_back(angle);
        const Vec2 point = t.TransformPoint(LocalPoint(i, angle));
        // The previous point stays as it was, so the next line spans the gap.
        if (!point.IsFinite()) continue;  // an angle of ±90° has no point on the track
        platform::DebugDraw::DrawLine(previous, point, kColor);
        // The point's marker: a circle of short segments.
        constexpr int kSegments = 12;
        // Twelve steps of 30° each; the last one ends at 360° and closes the circle.
        for (int s = 0; s < kSegments; ++s) {
            const float a0 = 360.0f * static_cast<float>(s) / kSegments;
            const float a1 = 360.0f * static_cast<float>(s + 1) / kSegments;
            platform::DebugDraw::DrawLine(point + common::Rotate({kPointRadius, 0}, a0),
                                          point + common::Rotate({kPointRadius, 0}, a1), kColor);
        }
        previous = point;
    }
}

void RecoilTrackDisplay::Describe(platform::TypeBuilder<RecoilTrackDisplay>& t) {
    t.Field("pointDisplayYInterval", &RecoilTrackDisplay::pointDisplayYInterval)
        .Field("recoilTrack", &RecoilTrackDisplay::recoilTrack)
        .Field("pointDisplayNumber", &RecoilTrackDisplay::pointDisplayNumber)
        .Operation("Draw", &RecoilTrackDisplay::Draw);
}

VELKOR_COMPONENT(RecoilTrackDisplay);

}  // namespace character
