/*
 * Tests the animator through controllers written as JSON, from clip timing and events to
 * transitions, nested state machines and load errors. Make writes a controller to a temporary
 * file, loads it and puts it on an object beside an EventProbe, which logs the operations that
 * animation events call. Behaviours of type "Record" log state and machine notices to a list
 * shared by the whole process, which the fixture clears for each test. Time moves through world
 * frames or direct Advance calls, and most steps are 1/64 s so that sums are exact.
 */
#include "platform/anim/animator.h"

#include <gtest/gtest.h>

#include "anim_test_support.h"
#include "platform/anim/state_behaviour.h"
#include "platform/core/load_error.h"
#include "unit/platform/core/test_support.h"

using namespace platform;
using anim_testing::EventProbe;
using anim_testing::kDt;

namespace anim_testing {
// Binds the operation names used in the controllers' events to the probe's methods. An event whose
// name is bound on no component calls nothing and gives a warning, as a later test checks.
void EventProbe::Describe(TypeBuilder<EventProbe>& t) {
    t.Operation("Mark", &EventProbe::Mark)
        .Operation("MarkFloat", &EventProbe::MarkFloat)
        .Operation("MarkText", &EventProbe::MarkText)
        .Operation("Ping", &EventProbe::Ping)
        .Operation("PlaySound", &EventProbe::PlaySound)
        .Operation("PlaySoundLocal", &EventProbe::PlaySoundLocal);
}
// Registration lets a template name "EventProbe" as a component type, which the clip-length test
// needs.
VELKOR_COMPONENT(EventProbe);
}  // namespace anim_testing

namespace {

// Every notice any "Record" behaviour hears, as "<tag> <notice> <state or machine path>".
std::vector<std::string>& Notices() {
    // A function-local static is built on first use, so it is ready whenever a behaviour first
    // writes to it.
    static std::vector<std::string> n;
    return n;
}

// The hooks are const, so a behaviour keeps no record of its own and writes to the shared list.
// The tag tells apart behaviours that hear the same notice.
class RecordBehaviour : public StateBehaviour {
public:
    std::string tag;
    void OnStateEnter(Animator&, const AnimatorState& s) const override { Add("enter", s.path); }
    void OnStateExit(Animator&, const AnimatorState& s) const override { Add("exit", s.path); }
    void OnStateMachineEnter(Animator&, const AnimatorStateMachine& m) const override {
        Add("machine-enter", m.path);
    }
    void OnStateMachineExit(Animator&, const AnimatorStateMachine& m) const override {
        Add("machine-exit", m.path);
    }

private:
    void Add(const char* what, const std::string& path) const {
        Notices().push_back(tag + " " + what + " " + path);
    }
};

// The initialiser runs before main, so the type is known before any controller is loaded. The
// variable exists only for that side effect, hence maybe_unused.
[[maybe_unused]] const bool recordRegistered =
    StateBehaviours::Register("Record", [](const Json& data, const StateBehaviourLoad&) {
        auto b = std::make_unique<RecordBehaviour>();
        b->tag = data.value("tag", "");
        return b;
    });

class AnimatorTest : public testing::Test {
protected:
    // The list outlives each test, so notices from an earlier one must be dropped here.
    AnimatorTest() { Notices().clear(); }

    // Every call overwrites the same controller file and points probe at the newest object, so a
    // test that calls it again must be done with the earlier probe.
    Animator& Make(const std::string& controllerJson) {
        assets.Write("animators/t.json", controllerJson);
        GameObject& o = world.CreateObject("hand");
        probe = &o.AddComponent<EventProbe>();
        Animator& a = o.AddComponent<Animator>();
        a.SetController(AnimatorController::Load("animators/t.json"));
        return a;
    }

    testing_support::TempAssets assets;
    World world{anim_testing::Opts()};
    EventProbe* probe = nullptr;
};

// Three chained states: A's clip has three events, B passes through with one, C loops with one.
constexpr const char* kChain = R"({
  "behaviours": [{"type": "Record", "tag": "root"}],
  "states": [
    {"name": "A", "length": 0.3,
     "events": [{"time": 0.25, "operation": "MarkText", "string": "c"},
                {"time": 0.1, "operation": "Mark", "int": 1},
                {"time": 0.2, "operation": "MarkFloat", "float": 2.5}],
     "transitions": [{"to": "B", "exitTime": 1}]},
    {"name": "B", "length": 0.3, "events": [{"time": 0, "operation": "Ping"}],
     "transitions": [{"to": "C", "exitTime": 1}]},
    {"name": "C", "length": 0.25, "loop": true, "events": [{"time": 0.1, "operation": "Mark", "int": 7}]}
  ]
})";

TEST_F(AnimatorTest, ALargeStepFiresEveryEventOnceInOrderAndPassesEveryState) {
    // Raises the cap on a frame's length, so that the 1 s step below is not cut short.
    world.maximumDeltaTime = 1;
    // The controller lists the event at 0.25 first, yet "text c" must come last of A's three:
    // events fire in time order, not in file order.
    const std::vector<std::string> calls = {"int 1", "float 2.500000", "text c", "ping", "int 7", "int 7"};
    // Times count from the entry to each state, so B's event is at 0. C's second call is at 0.35,
    // its length of 0.25 plus 0.1, because the state time keeps growing across loops.
    const std::vector<double> times = {0.1, 0.2, 0.25, 0, 0.1, 0.35};
    const std::vector<std::string> notices = {"root enter A", "root exit A", "root enter B", "root exit B",
                                              "root enter C"};
    // The same second is played as 1, 4 and 64 frames, and the results must not depend on how it
    // is divided.
    for (double step : {1.0, 0.25, kDt}) {
        SCOPED_TRACE(step);
        Notices().clear();
        Animator& a = Make(kChain);
        for (int i = 0; i < static_cast<int>(1.0 / step + 0.5); ++i) world.Frame(step);
        EXPECT_EQ(probe->calls, calls);
        ASSERT_EQ(probe->times.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(probe->times[i], times[i], 1e-6) << i;
        EXPECT_EQ(Notices(), notices);
        EXPECT_TRUE(a.IsInState("C"));
        // A and B use 0.3 s each, which leaves 0.4 s of the second for C. C's events at 0.1 and
        // 0.35 have passed, and the next would be at 0.6.
        EXPECT_NEAR(a.stateTime(), 0.4, 1e-6);
        // The zero-length frame completes the removal, so the old animator cannot add notices
        // during the next pass.
        world.Destroy(&a.gameObject());
        world.Frame(0);
    }
}

TEST_F(AnimatorTest, TriggersStayPendingUntilATransitionConsumesThemOrABehaviourClearsThem) {
    Animator& a = Make(R"({
      "parameters": [{"name": "Go", "type": "bool"}, {"name": "Fire", "type": "trigger"}],
      "states": [
        {"name": "Idle", "length": 1, "loop": true,
         "transitions": [{"to": "Armed", "conditions": [{"parameter": "Go", "equals": true}]}]},
        {"name": "Armed", "length": 1, "loop": true,
         "behaviours": [{"type": "SetParameterOnStateChange", "changeEvent": "StateEnter",
                         "parameterName": "Fire", "parameterType": "Trigger", "trigger": false}],
         "transitions": [{"to": "Shot", "conditions": [{"parameter": "Fire"}]}]},
        {"name": "Shot", "length": 1}
      ]
    })");
    // Fire is set while Idle is current. Idle tests only Go, so the trigger must stay pending for
    // the whole half second.
    a.SetTrigger("Fire");
    world.Advance(0.5, kDt);
    EXPECT_TRUE(a.IsInState("Idle"));
    EXPECT_TRUE(a.IsTriggerSet("Fire")) << "no transition of Idle tests it";

    a.SetBool("Go", true);
    // Armed leaves for Shot on Fire, and transitions can chain within one instant. Staying in
    // Armed therefore shows that its entry behaviour cleared the trigger before its own
    // transitions were tested.
    world.Frame(kDt);
    EXPECT_TRUE(a.IsInState("Armed"));
    EXPECT_FALSE(a.IsTriggerSet("Fire")) << "entering Armed clears the pending trigger";

    // Set after the entry, the trigger is no longer cleared by the behaviour and reaches the
    // transition.
    a.SetTrigger("Fire");
    world.Frame(kDt);
    EXPECT_TRUE(a.IsInState("Shot"));
    EXPECT_FALSE(a.IsTriggerSet("Fire")) << "the transition consumed it";
}

TEST_F(AnimatorTest, SubStateMachinesAreEnteredAndLeftAroundTheirStates) {
    // The transition to "M" names a machine, not a state, and leads to its entry S1. N gives no
    // entry, so reaching it starts its only state, X. M's behaviours keep InM true while the
    // animator is anywhere inside M.
    Animator& a = Make(R"({
      "parameters": [{"name": "Go", "type": "bool"}, {"name": "Back", "type": "bool"},
                     {"name": "InM", "type": "bool"}],
      "states": [{"name": "Idle", "length": 1, "loop": true,
                  "transitions": [{"to": "M", "conditions": [{"parameter": "Go", "equals": true}]}]}],
      "stateMachines": [{
        "name": "M", "entry": "S1",
        "behaviours": [{"type": "Record", "tag": "M"},
                       {"type": "SetParameterOnStateChange", "changeEvent": "StateMachineEnter",
                        "parameterName": "InM", "parameterType": "Bool", "boolValue": true},
                       {"type": "SetParameterOnStateChange", "changeEvent": "StateMachineExit",
                        "parameterName": "InM", "parameterType": "Bool", "boolValue": false}],
        "states": [{"name": "S1", "length": 0.1, "behaviours": [{"type": "Record", "tag": "S1"}],
                    "transitions": [{"to": "M/N", "exitTime": 1}]}],
        "stateMachines": [{
          "name": "N", "behaviours": [{"type": "Record", "tag": "N"}],
          "states": [{"name": "X", "length": 1, "loop": true,
                      "transitions": [{"to": "Idle", "conditions": [{"parameter": "Back", "equals": true}]}]}]
        }]
      }]
    })");
    world.Frame(kDt);
    EXPECT_TRUE(Notices().empty()) << "Idle sits in the root only";
    a.SetBool("Go", true);
    world.Frame(kDt);
    EXPECT_TRUE(a.IsInState("M/S1"));
    EXPECT_TRUE(a.GetBool("InM"));
    // The machine is entered before its state. M's behaviour then also hears the state's entry,
    // after S1's own behaviour, and gets the state's path, not the machine's.
    EXPECT_EQ(Notices(), (std::vector<std::string>{"M machine-enter M", "S1 enter M/S1", "M enter M/S1"}));

    Notices().clear();
    // S1 lasts 0.1 s, so 0.2 s is enough to pass through it into N.
    world.Advance(0.2, kDt);
    EXPECT_TRUE(a.IsInState("M/N/X"));
    // N lies inside M, so M hears no machine-exit here. It still hears the exit of S1 and the
    // entry of X, each time after the inner behaviour.
    EXPECT_EQ(Notices(), (std::vector<std::string>{"S1 exit M/S1", "M exit M/S1", "N machine-enter M/N",
                                                   "N enter M/N/X", "M enter M/N/X"}));

    Notices().clear();
    // Go must be false first; otherwise Idle would lead straight back into M within the same
    // frame.
    a.SetBool("Go", false);
    a.SetBool("Back", true);
    world.Frame(kDt);
    EXPECT_TRUE(a.IsInState("Idle"));
    EXPECT_FALSE(a.GetBool("InM"));
    // Leaving runs from the inside out: the state's exit is heard by N and then M, and only
    // afterwards do the machines themselves end, N before M.
    EXPECT_EQ(Notices(), (std::vector<std::string>{"N exit M/N/X", "M exit M/N/X", "N machine-exit M/N",
                                                   "M machine-exit M"}));
}

TEST_F(AnimatorTest, ConditionsOnEachParameterKind) {
    Animator& a = Make(R"({
      "parameters": [{"name": "F", "type": "float", "default": 0.5}, {"name": "I", "type": "int", "default": 2},
                     {"name": "B", "type": "bool", "default": true}],
      "states": [
        {"name": "Idle", "length": 1, "loop": true, "transitions": [
          {"to": "FloatHigh", "conditions": [{"parameter": "F", "greater": 1.5}]},
          {"to": "IntMatch", "conditions": [{"parameter": "I", "equals": 3}, {"parameter": "B", "equals": false}]},
          {"to": "IntLow", "conditions": [{"parameter": "I", "less": 0}]}]},
        {"name": "FloatHigh", "length": 1, "transitions": [{"to": "Idle", "conditions": [{"parameter": "F", "less": 1}]}]},
        {"name": "IntMatch", "length": 1, "transitions": [{"to": "Idle", "conditions": [{"parameter": "I", "notEqual": 3}]}]},
        {"name": "IntLow", "length": 1}
      ]
    })");
    struct Step {
        const char* what;
        std::function<void()> set;
        const char* state;
    } steps[] = {
        {"defaults", [] {}, "Idle"},
        {"float above", [&] { a.SetFloat("F", 2); }, "FloatHigh"},
        {"float below", [&] { a.SetFloat("F", 0); }, "Idle"},
        {"int alone is not enough", [&] { a.SetInt("I", 3); }, "Idle"},
        {"int and bool", [&] { a.SetBool("B", false); }, "IntMatch"},
        // Leaves IntMatch and, at the same moment, Idle too: transitions chain within one instant.
        {"int changes", [&] { a.SetInt("I", -1); }, "IntLow"},
    };
    for (auto& s : steps) {
        s.set();
        world.Frame(kDt);
        // The message gives both the step and the state actually reached, since one wrong step can
        // make the following ones fail too.
        EXPECT_TRUE(a.IsInState(s.state)) << s.what << ": in " << a.currentState();
    }
}

TEST_F(AnimatorTest, PlaybackSpeedScalesEveryState) {
    Animator& a = Make(R"({"states": [
      {"name": "A", "length": 0.5, "speed": 2, "transitions": [{"to": "B", "exitTime": 1}]},
      {"name": "B", "length": 1, "loop": true}]})");
    a.speed = 0.5f;  // with A's own speed 2, A takes its clip length of 0.5 s
    // This plays 31 of the 32 frames that make up 0.5 s. The next frame lands exactly on the
    // clip's end, which works because 1/64 is exact in binary.
    world.Advance(0.5 - kDt, kDt);
    EXPECT_TRUE(a.IsInState("A"));
    world.Frame(kDt);
    EXPECT_TRUE(a.IsInState("B"));
    a.speed = 0;
    world.Advance(1, kDt);
    // A ended exactly on a frame, so no time was carried into B, and a further second at speed 0
    // must add none.
    EXPECT_NEAR(a.stateTime(), 0, 1e-9) << "speed 0 holds the animation";
}

TEST_F(AnimatorTest, SpriteKeysFollowTheClipAndItsLength) {
    assets.Write("sprites/a.svg", "<svg width=\"1\" height=\"1\"/>");
    assets.Write("sprites/b.svg", "<svg width=\"1\" height=\"1\"/>");
    // The keys are listed with the later one first, so the animator has to choose by time and not
    // by file order.
    Animator& a = Make(R"({"states": [{"name": "Blink", "length": 1, "loop": true, "sprites": [
      {"time": 0.5, "sprite": "sprites/b.svg"}, {"time": 0, "sprite": "sprites/a.svg"}]}]})");
    struct Case {
        double t;
        const char* sprite;
    } cases[] = {{0.25, "sprites/a.svg"}, {0.75, "sprites/b.svg"}, {1.25, "sprites/a.svg"}};
    double now = 0;
    for (auto [t, sprite] : cases) {
        // The cases give absolute times, while Advance takes a step, so the steps are 0.25, 0.5
        // and 0.5. At 1.25 the one-second loop is back at 0.25, where sprite a shows.
        a.Advance(static_cast<float>(t - now));
        now = t;
        EXPECT_EQ(a.currentSprite(), sprite) << "at " << t;
    }
    // Doubling the length scales the place in the clip with it: 0.25 of 1 s becomes 0.5 of 2 s,
    // and the key for sprite b moves from 0.5 to 1.0. So a still shows here, and the next 0.75 s
    // passes the key.
    ASSERT_TRUE(a.SetClipLength("Blink", 2));
    EXPECT_EQ(a.currentSprite(), "sprites/a.svg") << "the clip keeps its place";
    a.Advance(0.75f);  // 1.25 of 2 s
    EXPECT_EQ(a.currentSprite(), "sprites/b.svg");
}

TEST_F(AnimatorTest, DataWiringSetsAndResetsTriggersByName) {
    Animator& a = Make(R"({"parameters": [{"name": "Flicker", "type": "trigger"}],
                           "states": [{"name": "Idle", "length": 1}]})");
    // Calls the method by name through the registry, as wiring in data does. The result is
    // asserted so that an unknown operation name is not mistaken for a trigger that failed to
    // change.
    ASSERT_TRUE(Registry::CallOperation(a, "SetTrigger", Value(std::string("Flicker"))));
    EXPECT_TRUE(a.IsTriggerSet("Flicker"));
    ASSERT_TRUE(Registry::CallOperation(a, "ResetTrigger", Value(std::string("Flicker"))));
    EXPECT_FALSE(a.IsTriggerSet("Flicker"));
}

TEST_F(AnimatorTest, UnknownOrMistypedParametersWarnOnceAndChangeNothing) {
    Animator& a = Make(R"({"parameters": [{"name": "Go", "type": "bool", "default": true}],
                           "states": [{"name": "Idle", "length": 0.5, "loop": true,
                                       "events": [{"time": 0.1, "operation": "Missing"}]}]})");
    a.SetBool("Nope", true);
    a.SetBool("Nope", false);
    EXPECT_FALSE(a.GetBool("Nope"));
    // Three uses of the unknown name, two writes and a read, give a single warning.
    EXPECT_EQ(world.log().Count(LogLevel::Warning, "has no parameter \"Nope\""), 1);

    // Go starts as true, so a float 0 converted to a bool would show up as false below. Each wrong
    // kind of access gets its own warning.
    a.SetFloat("Go", 0);
    a.SetTrigger("Go");
    EXPECT_TRUE(a.GetBool("Go"));
    EXPECT_EQ(world.log().Count(LogLevel::Warning, "is a bool, not a float"), 1);
    EXPECT_EQ(world.log().Count(LogLevel::Warning, "is a bool, not a trigger"), 1);

    // The clip loops every 0.5 s, so its event is due at 0.1, 0.6 and 1.1.
    world.Advance(1.5, kDt);  // the event without a receiver comes round three times
    EXPECT_EQ(world.log().Count(LogLevel::Warning, "no component has an operation Missing"), 1);
}

TEST_F(AnimatorTest, ClipLengthsFromDataStretchTheClipAndUnknownNamesAreReported) {
    assets.Write("animators/t.json", R"({"states": [{"name": "Swing", "length": 0.5,
      "events": [{"time": 0.25, "operation": "Ping"}], "transitions": [{"to": "Rest", "exitTime": 1}]},
      {"name": "Rest", "length": 1, "loop": true}]})");
    // "Swim" matches no state in the controller. That is logged as an error, but the template
    // still loads and the valid entry for "Swing" is applied.
    assets.Write("templates/hand.json", R"({"name": "hand", "components": [
      {"type": "EventProbe"},
      {"type": "Animator", "controller": "animators/t.json", "clipLengths": {"Swing": 2, "Swim": 1}}]})");
    GameObject& o = world.Instantiate("templates/hand.json");
    auto& a = *o.GetComponent<Animator>();
    auto& p = *o.GetComponent<EventProbe>();
    EXPECT_EQ(world.log().Count(LogLevel::Error, "clipLengths names no clip \"Swim\""), 1);
    EXPECT_FLOAT_EQ(a.ClipLength("Swing"), 2);
    // Stops one frame short of the new length of 2 s, so the following frame must bring the change
    // to Rest.
    world.Advance(2 - kDt, kDt);
    EXPECT_TRUE(a.IsInState("Swing"));
    ASSERT_EQ(p.times.size(), 1u);
    // The event sat at 0.25 of 0.5 s, halfway through, so in the stretched clip it fires at 1.0.
    EXPECT_NEAR(p.times[0], 1.0, 1e-9) << "the event keeps its place in the clip";
    world.Frame(kDt);
    EXPECT_TRUE(a.IsInState("Rest"));
}

TEST_F(AnimatorTest, BadControllersFailTheLoadNamingFileAndItem) {
    // Each case is a controller that must be refused, with the pieces of text its message has to
    // contain: usually the state, the path of the entry within it, and the reason. Matching pieces
    // leaves the rest of the wording free.
    struct Case {
        const char* data;
        std::vector<const char*> mentions;
    } cases[] = {
        {R"({"states": [{"name": "A", "length": 1, "transitions": [{"to": "A", "conditions": [{"parameter": "Nope"}]}]}]})",
         {"state A", "transitions[0].conditions[0].parameter", "no parameter \"Nope\""}},
        {R"({"entry": "Nowhere", "states": [{"name": "A"}]})",
         {"root state machine", "entry", "\"Nowhere\""}},
        {R"({"states": [{"name": "A", "transitions": [{"to": "M/Gone", "exitTime": 1}]}]})",
         {"state A", "transitions[0].to", "no state or state machine \"M/Gone\""}},
        {R"({"parameters": [{"name": "Go", "type": "bool"}], "states": [{"name": "A", "behaviours": [
            {"type": "SetParameterOnStateChange", "parameterName": "Go", "parameterType": "Float"}]}]})",
         {"state A", "behaviours[0].parameterName", "is a bool, not a float"}},
        {R"({"parameters": [{"name": "Go", "type": "bool"}], "states": [{"name": "A", "transitions": [
            {"to": "A", "conditions": [{"parameter": "Go", "greater": 1}]}]}]})",
         {"state A", "is tested with \"equals\""}},
        {R"({"parameters": [{"name": "Go", "type": "bool", "default": 1}], "states": [{"name": "A"}]})",
         {"parameter Go", "default"}},
        {R"({"parameters": [{"name": "Go", "type": "bool"}], "states": [{"name": "A", "behaviours": [
            {"type": "SetParameterOnStateChange", "parameterName": "Go", "parameterType": "Bool", "boolValue": 3.5}]}]})",
         {"state A", "behaviours[0].boolValue", "expected a bool"}},
        {R"({"states": [{"name": "A", "behaviours": [{"type": "Wobble"}]}]})",
         {"unknown behaviour \"Wobble\""}},
        {R"({"states": [{"name": "A", "transitions": [{"to": "A", "exittime": 1}]}]})",
         {"state A", "transitions[0].exittime", "unknown entry"}},
        {R"({"states": [{"name": "A", "length": 1, "events": [{"time": 2, "operation": "Ping"}]}]})",
         {"state A", "events[0].time", "beyond the clip's length"}},
        {R"({"states": [{"name": "A"}, {"name": "A"}]})", {"a second state named \"A\""}},
        {R"({"states": []})", {"needs at least one state"}},
    };
    int n = 0;
    for (auto& c : cases) {
        // Every case gets its own file name, so the message can be checked for naming the right
        // file.
        const std::string file = "animators/bad" + std::to_string(n++) + ".json";
        assets.Write(file, c.data);
        try {
            AnimatorController::Load(file);
            // ADD_FAILURE records the problem and goes on, so one controller that loads does not
            // hide the results of the remaining cases.
            ADD_FAILURE() << "loaded: " << c.data;
        } catch (const LoadError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(file), std::string::npos) << what;
            for (const char* m : c.mentions)
                EXPECT_NE(what.find(m), std::string::npos) << "missing '" << m << "' in: " << what;
        }
    }
}

TEST_F(AnimatorTest, ABadControllerFailsTheTemplateThatNamesIt) {
    // The transition leads to a state B that the controller does not have, so loading it fails.
    assets.Write("animators/bad.json",
                 R"({"states": [{"name": "A", "transitions": [{"to": "B", "exitTime": 1}]}]})");
    assets.Write("templates/hand.json", R"({"name": "hand", "components": [
      {"type": "Animator", "controller": "animators/bad.json"}]})");
    try {
        world.Instantiate("templates/hand.json");
        FAIL() << "instantiated";
    } catch (const LoadError& e) {
        // The error is reported against the template and its "controller" field, since that is
        // where the bad file is named. The message must still mention the controller's own path,
        // so that both places can be found.
        EXPECT_EQ(e.file(), "templates/hand.json");
        EXPECT_EQ(e.field(), "controller");
        EXPECT_NE(std::string(e.what()).find("animators/bad.json"), std::string::npos) << e.what();
    }
    // A failed load must leave no half-built object in the world.
    EXPECT_EQ(world.FindByName("hand"), nullptr);
}

}  // namespace
