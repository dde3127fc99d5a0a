#pragma once
// Shared pieces of the animation tests: a component that records what animation events call, and a
// world whose frames may be as long as a test asks.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/anim/animator.h"
#include "platform/core/registry.h"
#include "platform/core/world.h"
#include "support/test_world.h"

namespace anim_testing {

// Records each call an animation event makes, with the animator's clip time at that moment.
class EventProbe : public platform::Component {
public:
    std::vector<std::string> calls;
    std::vector<double> times;

    void Mark(int32_t v) { Record("int " + std::to_string(v)); }
    void MarkFloat(float v) { Record("float " + std::to_string(v)); }
    void MarkText(const std::string& s) { Record("text " + s); }
    void Ping() { Record("ping"); }
    void PlaySound(int32_t i) { Record("sound " + std::to_string(i)); }
    void PlaySoundLocal(int32_t i) { Record("local sound " + std::to_string(i)); }
    static void Describe(platform::TypeBuilder<EventProbe>& t);

private:
    void Record(std::string s) {
        calls.push_back(std::move(s));
        auto* a = GetComponent<platform::Animator>();
        times.push_back(a ? a->stateTime() : -1);
    }
};

inline platform::WorldOptions Opts() {
    return testsupport::TestWorldOptions("anim", 1);
}

// A repository data file's text, for tests that copy it into a temporary assets folder.
inline std::string RepoAsset(const std::string& relative) {
    std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/assets/" + relative);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Exact in binary, so frame counts come out exact.
inline constexpr double kDt = 1.0 / 64;

}  // namespace anim_testing
