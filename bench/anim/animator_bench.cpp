// Cost of one Animator update on a 4-state controller, and of one curve evaluation.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "common/curve.h"
#include "platform/anim/animator.h"
#include "platform/core/world.h"

namespace {

using platform::Animator;
using platform::AnimatorController;

// A gun-like hand: looping idle, a short fire, a reload with behaviours and events, an inspect.
constexpr const char* kController = R"({
  "parameters": [
    {"name": "CanFire", "type": "bool", "default": true}, {"name": "Fire", "type": "trigger"},
    {"name": "Reload", "type": "trigger"}, {"name": "Reloading", "type": "bool"},
    {"name": "Reloaded", "type": "bool"}, {"name": "Inspect", "type": "trigger"}
  ],
  "states": [
    {"name": "Idle", "length": 1, "loop": true,
     "behaviours": [{"type": "SetParameterOnStateChange", "parameterName": "CanFire", "parameterType": "Bool", "boolValue": true}],
     "transitions": [{"to": "Fire", "conditions": [{"parameter": "Fire"}]},
                     {"to": "Inspect", "conditions": [{"parameter": "Inspect"}]}]},
    {"name": "Fire", "length": 0.05,
     "transitions": [{"to": "Fire", "conditions": [{"parameter": "Fire"}]}, {"to": "Idle", "exitTime": 1}]},
    {"name": "Reload", "length": 0.5, "events": [{"time": 0.1, "operation": "PlaySoundLocal", "int": 0},
                                          {"time": 0.4, "operation": "PlaySoundLocal", "int": 1}],
     "behaviours": [
       {"type": "SetParameterOnStateChange", "parameterName": "Reloading", "parameterType": "Bool", "boolValue": true},
       {"type": "SetParameterOnStateChange", "changeEvent": "StateExit", "parameterName": "Reloading", "parameterType": "Bool"},
       {"type": "SetParameterOnStateChange", "changeEvent": "StateExit", "parameterName": "Reloaded", "parameterType": "Bool", "boolValue": true}],
     "transitions": [{"to": "Idle", "exitTime": 1}]},
    {"name": "Inspect", "length": 1.5, "transitions": [{"to": "Idle", "exitTime": 1}]}
  ],
  "anyState": [{"to": "Reload", "conditions": [{"parameter": "Reload"}]}]
})";

// Stands in for the in-hand object's sound player, which the reload's events call.
class SoundSink : public platform::Component {
public:
    int played = 0;
    void PlaySoundLocal(int32_t) { ++played; }
    static void Describe(platform::TypeBuilder<SoundSink>& t) {
        t.Operation("PlaySoundLocal", &SoundSink::PlaySoundLocal);
    }
};
VELKOR_COMPONENT(SoundSink);

struct Rig {
    platform::World world{
        platform::WorldOptions{.name = "bench", .seed = 1, .prefsPath = "/nonexistent/prefs.json"}};
    Animator* animator;
    Rig() {
        platform::World::Scope scope(world);
        platform::GameObject& hand = world.CreateObject("hand");
        hand.AddComponent<SoundSink>();
        animator = &hand.AddComponent<Animator>();
        animator->SetController(
            AnimatorController::FromJson("bench.json", nlohmann::json::parse(kController)));
        animator->Advance(0);
    }
};

// A frame with nothing to do but move the clock: the common case.
void BM_AnimatorUpdateSteady(benchmark::State& state) {
    Rig rig;
    platform::World::Scope scope(rig.world);
    for (auto _ : state) rig.animator->Advance(1.0f / 60);
    benchmark::DoNotOptimize(rig.animator->stateTime());
}
BENCHMARK(BM_AnimatorUpdateSteady);

// Automatic fire: every frame a trigger restarts the fire state (a transition, its trigger consumed).
void BM_AnimatorUpdateFiring(benchmark::State& state) {
    Rig rig;
    platform::World::Scope scope(rig.world);
    for (auto _ : state) {
        rig.animator->SetTrigger("Fire");
        rig.animator->Advance(1.0f / 60);
    }
    benchmark::DoNotOptimize(rig.animator->stateTime());
}
BENCHMARK(BM_AnimatorUpdateFiring);

// A reload every sixth 0.1 s frame: behaviours run and the clip's events call the sound player.
void BM_AnimatorUpdateReloadCycle(benchmark::State& state) {
    Rig rig;
    platform::World::Scope scope(rig.world);
    int frame = 0;
    for (auto _ : state) {
        if (frame++ % 6 == 0) rig.animator->SetTrigger("Reload");
        rig.animator->Advance(0.1f);
    }
    benchmark::DoNotOptimize(rig.animator->stateTime());
}
BENCHMARK(BM_AnimatorUpdateReloadCycle);

void BM_CurveEvaluate(benchmark::State& state) {
    common::Curve curve = common::Curve::Flat(
        {{0, 0}, {1, 1.5f}, {4, 5}, {8, 8.5f}, {12, 9}, {15, 5}, {18, -2}, {22, 3}, {26, -1}, {30, 2}});
    float t = 0, sum = 0;
    for (auto _ : state) {
        sum += curve.Evaluate(t);
        t += 0.37f;
        if (t > 31) t = -1;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_CurveEvaluate);

}  // namespace
