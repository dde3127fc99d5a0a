#pragma once
// A recoil pattern as a design record, and a component that draws one as a climbing track of debug
// lines so a designer can see it. Neither takes part in play.
#include <memory>
#include <string_view>
#include <vector>

#include "common/curve.h"
#include "common/vec.h"
#include "platform/core/component.h"
#include "platform/core/registry.h"

namespace character {

// Data file: {"recoilAngleChangeCurve": <curve>}; loaded with Assets::Load<RecoilTrack>(path).
struct RecoilTrack {
    common::Curve recoilAngleChangeCurve = common::Curve::Flat({{0, 0}, {1, 1}});

    // Throws LoadError naming the file and the field that was wrong.
    static std::shared_ptr<const RecoilTrack> Load(std::string_view path);
};

class RecoilTrackDisplay : public platform::Component {
public:
    static constexpr common::Color kColor{1, 0.92156863f, 0.015686275f, 1};
    static constexpr float kPointRadius = 0.1f;

    float pointDisplayYInterval = 0.2f;
    std::shared_ptr<const RecoilTrack> recoilTrack;
    int32_t pointDisplayNumber = 10;
    // The sampled angles of the last drawing.
    std::vector<float> _recoilAngles;

    // Point i (1-based) of the track in the object's own frame.
    common::Vec2 LocalPoint(int i, float angle) const;
    // Draws the track for this frame.
    void Draw();

    void LateUpdate() override { Draw(); }
    static void Describe(platform::TypeBuilder<RecoilTrackDisplay>& t);
};

}  // namespace character
