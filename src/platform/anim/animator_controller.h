#pragma once
// An animator controller: the parameters, clips and state machine that an Animator plays. Loaded once
// from a data file under assets/animators/ (the format is described in assets/animators/README.md) and
// shared, read-only, by every Animator that names it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/field_codec.h"
#include "platform/core/value.h"

namespace platform {

class StateBehaviour;

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
const char* AnimatorParameterTypeName(AnimatorParameterType t);

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Bool;
    float defaultFloat = 0;
    int32_t defaultInt = 0;
    // Bools, and whether a trigger starts set.
    bool defaultBool = false;
};

// Calls `operation` with an optional int, float or string argument on the components of the
// animator's object when the clip reaches `time`.
struct AnimationEvent {
    float time = 0;
    std::string operation;
    Value argument;
};

// From `time` on, the clip shows this sprite (a data path); read by the renderer.
struct SpriteKeyframe {
    float time = 0;
    std::string sprite;
};

struct AnimationClip {
    std::string name;
    float length = 0;
    bool loop = false;
    std::vector<AnimationEvent> events;   // in time order
    std::vector<SpriteKeyframe> sprites;  // in time order
};

enum class ConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorCondition {
    int parameter = -1;
    ConditionMode mode = ConditionMode::If;
    float threshold = 0;
    int32_t intThreshold = 0;
};

struct AnimatorTransition {
    int target = -1;  // a state index; a transition to a sub-state machine lands on its entry state
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    // Normalised state time (1 = the end of the clip's first pass) from which the transition may fire.
    float exitTime = 0;
    // Any-state transitions only: whether the current state may be restarted by it.
    bool canTransitionToSelf = false;
};

struct AnimatorState {
    std::string name;
    std::string path;  // "Machine/Sub/State" from the root
    int machine = 0;   // the state machine it sits in
    int clip = -1;
    float speed = 1;
    std::vector<AnimatorTransition> transitions;
    std::vector<std::shared_ptr<const StateBehaviour>> behaviours;
};

struct AnimatorStateMachine {
    std::string name;
    std::string path;  // "" for the root
    int parent = -1;   // -1 for the root
    int entryState = -1;
    std::vector<std::shared_ptr<const StateBehaviour>> behaviours;
};

class AnimatorController {
public:
    std::string path;
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimationClip> clips;
    std::vector<AnimatorState> states;
    // Index 0 is the root; a machine comes after its parent.
    std::vector<AnimatorStateMachine> machines;
    std::vector<AnimatorTransition> anyStateTransitions;
    int entryState = -1;

    // Indices, or -1 when there is none of that name.
    int FindParameter(std::string_view name) const;
    int FindState(std::string_view path) const;
    int FindMachine(std::string_view path) const;
    int FindClip(std::string_view name) const;
    // Whether machine `m` is `state`'s machine or encloses it.
    bool MachineContains(int m, int state) const;

    // Builds a controller from its data; throws LoadError naming the file and the item that was wrong.
    static std::shared_ptr<const AnimatorController> FromJson(const std::string& file, const Json& data);
    static std::shared_ptr<const AnimatorController> Load(std::string_view path);
};

using AnimatorControllerRef = std::shared_ptr<const AnimatorController>;

}  // namespace platform
