#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include "platform/core/registry.h"
#include "platform/core/world.h"
#include "test_support.h"

using namespace platform;

namespace {

std::vector<std::string>* g_trace = nullptr;
void Trace(const std::string& s) {
    if (g_trace) g_trace->push_back(s);
}

class Recorder : public Component {
public:
    explicit Recorder(std::string i) : id(std::move(i)) {}
    std::string id;
    void Awake() override { Trace(id + ".Awake"); }
    void OnEnable() override { Trace(id + ".OnEnable"); }
    void Start() override { Trace(id + ".Start"); }
    void FixedUpdate() override { Trace(id + ".FixedUpdate"); }
    void Update() override { Trace(id + ".Update"); }
    void LateUpdate() override { Trace(id + ".LateUpdate"); }
    void OnDisable() override { Trace(id + ".OnDisable"); }
    void OnDestroy() override { Trace(id + ".OnDestroy"); }
};

class Ticker : public Component {
public:
    int ticks = 0;
    int repeats = 0;
    void Tick() { ++ticks; }
    void Repeat() { ++repeats; }
    static void Describe(TypeBuilder<Ticker>& t) {
        t.Operation("Tick", &Ticker::Tick);
        t.Operation("Repeat", &Ticker::Repeat);
    }
};
VELKOR_COMPONENT(Ticker);

struct TraceScope {
    std::vector<std::string> lines;
    TraceScope() { g_trace = &lines; }
    ~TraceScope() { g_trace = nullptr; }
    int Count(const std::string& s) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), s));
    }
    int IndexOf(const std::string& s) const {
        auto it = std::find(lines.begin(), lines.end(), s);
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    }
};

WorldOptions Quiet() {
    WorldOptions o;
    o.name = "test";
    o.seed = 1;
    o.prefsPath = std::filesystem::temp_directory_path() / "velkor-core-test-prefs.json";
    return o;
}

}  // namespace

TEST(FrameLoop, LifecycleRunsInOrder) {
    TraceScope trace;
    World w(Quiet());
    World::Scope s(w);
    auto& o = w.CreateObject("o");
    o.AddComponent<Recorder>("a");
    o.AddComponent<Recorder>("b");
    w.Frame(0.02);
    EXPECT_LT(trace.IndexOf("a.Awake"), trace.IndexOf("a.OnEnable"));
    EXPECT_LT(trace.IndexOf("a.OnEnable"), trace.IndexOf("a.Start"));
    EXPECT_LT(trace.IndexOf("a.Start"), trace.IndexOf("a.FixedUpdate"));
    EXPECT_LT(trace.IndexOf("a.FixedUpdate"), trace.IndexOf("a.Update"));
    // LateUpdate comes after every Update of the frame.
    EXPECT_LT(trace.IndexOf("b.Update"), trace.IndexOf("a.LateUpdate"));
    EXPECT_EQ(trace.Count("a.Start"), 1);
    w.Frame(0.02);
    EXPECT_EQ(trace.Count("a.Start"), 1);
    EXPECT_EQ(trace.Count("a.Update"), 2);
}

TEST(FrameLoop, FixedStepsFollowTheAccumulatedTime) {
    TraceScope trace;
    World w(Quiet());
    World::Scope s(w);
    w.CreateObject("o").AddComponent<Recorder>("a");
    w.Frame(0.05);  // two steps, 0.01 s carried
    EXPECT_EQ(trace.Count("a.FixedUpdate"), 2);
    w.Frame(0.01);  // the carry completes a third
    EXPECT_EQ(trace.Count("a.FixedUpdate"), 3);
    w.Frame(0.005);
    EXPECT_EQ(trace.Count("a.FixedUpdate"), 3);
    EXPECT_NEAR(w.time(), 0.065, 1e-9);
    for (int i = 0; i < 60; ++i) w.Frame(1.0 / 60.0);  // one more second: 50 steps
    EXPECT_EQ(trace.Count("a.FixedUpdate"), 53);
}

// Components that override only some of the per-step hooks, one through an intermediate class.
class OnlyUpdate : public Component {
public:
    int updates = 0;
    void Update() override { ++updates; }
};
class FixedAndLate : public Component {
public:
    int fixed = 0, late = 0;
    void FixedUpdate() override { ++fixed; }
    void LateUpdate() override { ++late; }
};
class MoreFixed : public FixedAndLate {
public:
    int updates = 0;
    void Update() override { ++updates; }
};

TEST(FrameLoop, EveryOverriddenHookRunsEachTimeWhateverHooksItsNeighboursLeaveAlone) {
    World w(Quiet());
    World::Scope s(w);
    GameObject& o = w.CreateObject("o");
    auto& a = o.AddComponent<OnlyUpdate>();
    auto& b = o.AddComponent<FixedAndLate>();
    auto& c = w.CreateObject("p").AddComponent<MoreFixed>();
    for (int i = 0; i < 5; ++i) w.Frame(0.02);
    EXPECT_EQ(a.updates, 5);
    EXPECT_EQ(b.fixed, 5);
    EXPECT_EQ(b.late, 5);
    EXPECT_EQ(c.fixed, 5);
    EXPECT_EQ(c.late, 5);
    EXPECT_EQ(c.updates, 5);
    // A component added later to an object whose components were all idle for a hook still gets it.
    auto& d = o.AddComponent<MoreFixed>();
    for (int i = 0; i < 3; ++i) w.Frame(0.02);
    EXPECT_EQ(d.updates, 3);
    EXPECT_EQ(d.fixed, 3);
    EXPECT_EQ(a.updates, 8);
}

TEST(FrameLoop, HooksKeepRunningAsObjectsBeforeThemComeAndGo) {
    World w(Quiet());
    World::Scope s(w);
    GameObject& idle = w.CreateObject("idle");
    idle.AddComponent<Ticker>();
    auto& y = w.CreateObject("y").AddComponent<OnlyUpdate>();
    auto& z = w.CreateObject("z").AddComponent<FixedAndLate>();
    for (int i = 0; i < 3; ++i) w.Frame(0.02);
    // Removing an object earlier in the order moves the later ones down.
    w.Destroy(&idle);
    for (int i = 0; i < 3; ++i) w.Frame(0.02);
    auto& late = w.CreateObject("late").AddComponent<OnlyUpdate>();
    for (int i = 0; i < 3; ++i) w.Frame(0.02);
    EXPECT_EQ(y.updates, 9);
    EXPECT_EQ(z.fixed, 9);
    EXPECT_EQ(z.late, 9);
    EXPECT_EQ(late.updates, 3);
}

// Each hook runs in the objects' creation order, then each object's components in theirs, however
// the world changed since the last frame: a component added to an early object runs before the later
// objects, a removed one stops while its sibling and the objects after it go on.
TEST(FrameLoop, HooksKeepObjectThenComponentOrderAsComponentsComeAndGo) {
    World w(Quiet());
    World::Scope s(w);
    GameObject& first = w.CreateObject("first");
    auto& a = first.AddComponent<Recorder>("a");
    w.CreateObject("second").AddComponent<Recorder>("b");
    w.Frame(0.02);
    first.AddComponent<Recorder>("c");
    w.Destroy(&a);
    w.CreateObject("third").AddComponent<Recorder>("d");
    w.Frame(0.02);
    TraceScope t;
    w.Frame(0.02);
    std::vector<std::string> updates;
    for (const std::string& line : t.lines)
        if (line.ends_with("Update")) updates.push_back(line);
    EXPECT_EQ(updates, (std::vector<std::string>{"c.FixedUpdate", "b.FixedUpdate", "d.FixedUpdate",
                                                 "c.Update", "b.Update", "d.Update", "c.LateUpdate",
                                                 "b.LateUpdate", "d.LateUpdate"}));
}

class Napper : public Component {
public:
    explicit Napper(std::string i) : id(std::move(i)) {}
    std::string id;
    void Update() override { Trace(id + ".Update"); }
    void LateUpdate() override { Trace(id + ".LateUpdate"); }
    using Component::SetUpdateResting;
};

TEST(FrameLoop, AComponentRestingFromUpdateIsPassedByUntilItWakesAndKeepsItsPlace) {
    World w(Quiet());
    auto& o = w.CreateObject("o");
    auto& a = o.AddComponent<Napper>("a");
    o.AddComponent<Napper>("b");
    w.Frame(0.01);
    TraceScope t;
    a.SetUpdateResting(true);
    w.Frame(0.01);
    // Its other hooks go on.
    EXPECT_EQ(t.lines, (std::vector<std::string>{"b.Update", "a.LateUpdate", "b.LateUpdate"}));
    t.lines.clear();
    a.SetUpdateResting(false);
    w.Frame(0.01);
    EXPECT_EQ(t.lines, (std::vector<std::string>{"a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"}));
}

TEST(FrameLoop, DestroyTakesEffectAtFrameEndChildrenFirst) {
    TraceScope trace;
    World w(Quiet());
    World::Scope s(w);
    auto& parent = w.CreateObject("parent");
    parent.AddComponent<Recorder>("parent");
    auto& child = w.CreateObject("child", &parent.transform());
    child.AddComponent<Recorder>("child");
    w.Frame(0.02);
    Ref<GameObject> parentRef(&parent), childRef(&child);
    w.Destroy(&parent);
    EXPECT_TRUE(parentRef);  // still there until the frame ends
    w.Frame(0.02);
    EXPECT_FALSE(parentRef);
    EXPECT_FALSE(childRef);
    EXPECT_LT(trace.IndexOf("child.OnDestroy"), trace.IndexOf("parent.OnDestroy"));
    EXPECT_LT(trace.IndexOf("child.OnDisable"), trace.IndexOf("child.OnDestroy"));
    EXPECT_TRUE(w.objects().empty());
}

TEST(FrameLoop, DelayedDestroyWaitsForItsTime) {
    World w(Quiet());
    World::Scope s(w);
    auto& o = w.CreateObject("o");
    Ref<GameObject> ref(&o);
    w.Destroy(&o, 0.5f);
    w.Advance(0.45, 0.05);
    EXPECT_TRUE(ref);
    w.Advance(0.1, 0.05);
    EXPECT_FALSE(ref);
}

TEST(FrameLoop, InactiveObjectsWakeWhenActivated) {
    TraceScope trace;
    World w(Quiet());
    World::Scope s(w);
    auto& o = w.CreateObject("o");
    o.SetActive(false);
    o.AddComponent<Recorder>("a");
    w.Frame(0.02);
    EXPECT_EQ(trace.Count("a.Awake"), 0);
    o.SetActive(true);
    w.Frame(0.02);
    EXPECT_EQ(trace.Count("a.Awake"), 1);
    EXPECT_EQ(trace.Count("a.Update"), 1);
    o.SetActive(false);
    EXPECT_EQ(trace.Count("a.OnDisable"), 1);
    w.Frame(0.02);
    EXPECT_EQ(trace.Count("a.Update"), 1);
}

TEST(FrameLoop, ObjectsMovedUnderAnInactiveParentStopAndStartAgainWhenMovedOut) {
    TraceScope trace;
    World w(Quiet());
    World::Scope s(w);
    auto& hidden = w.CreateObject("hidden");
    hidden.SetActive(false);
    auto& shown = w.CreateObject("shown");
    auto& o = w.CreateObject("o", &shown.transform());
    auto& child = w.CreateObject("child", &o.transform());
    child.AddComponent<Recorder>("c");
    w.Frame(0.02);
    EXPECT_EQ(trace.Count("c.Update"), 1);
    o.transform().SetParent(&hidden.transform());
    EXPECT_FALSE(child.activeInHierarchy());
    w.Frame(0.02);
    EXPECT_EQ(trace.Count("c.Update"), 1);
    // Activating the new parent's own parent chain reaches the grandchild.
    hidden.SetActive(true);
    EXPECT_TRUE(child.activeInHierarchy());
    w.Frame(0.02);
    EXPECT_EQ(trace.Count("c.Update"), 2);
    hidden.SetActive(false);
    o.transform().SetParent(nullptr);
    EXPECT_TRUE(child.activeInHierarchy());
    child.SetActive(false);
    o.SetActive(false);
    child.SetActive(true);
    EXPECT_FALSE(child.activeInHierarchy());
    o.SetActive(true);
    EXPECT_TRUE(child.activeInHierarchy());
    w.Frame(0.02);
    EXPECT_EQ(trace.Count("c.Update"), 3);
}

// Calls `action` from its Update once, when armed.
class Switcher : public Component {
public:
    explicit Switcher(std::string i) : id(std::move(i)) {}
    std::string id;
    std::function<void()> action;
    void Update() override {
        Trace(id + ".Update");
        if (auto run = std::exchange(action, nullptr)) run();
    }
};

// Objects switched off and on, between frames or by a hook in the middle of the walk, run in their
// places: those switched on after the running one in the same walk, those switched off not at all.
TEST(FrameLoop, SwitchingObjectsOffAndOnKeepsTheWalksOrder) {
    World w(Quiet());
    World::Scope s(w);
    std::vector<GameObject*> o;
    std::vector<Switcher*> c;
    for (std::string id : {"a", "b", "c", "d", "e"}) {
        o.push_back(&w.CreateObject(id));
        c.push_back(&o.back()->AddComponent<Switcher>(id + "1"));
        c.push_back(&o.back()->AddComponent<Switcher>(id + "2"));
    }
    w.Frame(0.02);
    const auto frame = [&] {
        TraceScope t;
        w.Frame(0.02);
        return t.lines;
    };
    const auto updates = [](std::initializer_list<const char*> ids) {
        std::vector<std::string> out;
        for (const char* id : ids) out.push_back(std::string(id) + ".Update");
        return out;
    };
    o[1]->SetActive(false);
    o[3]->SetActive(false);
    EXPECT_EQ(frame(), updates({"a1", "a2", "c1", "c2", "e1", "e2"}));
    // b back on before a's hook is reached; d on after it; c off from its own first component.
    c[0]->action = [&] {
        o[1]->SetActive(true);
        o[3]->SetActive(true);
    };
    c[4]->action = [&] { o[2]->SetActive(false); };
    EXPECT_EQ(frame(), updates({"a1", "a2", "b1", "b2", "c1", "d1", "d2", "e1", "e2"}));
    // An object switched on behind the walk waits for the next frame; one switched off and on again
    // by the same hook goes on with its next component.
    c[8]->action = [&] {
        o[2]->SetActive(true);
        o[4]->SetActive(false);
        o[4]->SetActive(true);
    };
    EXPECT_EQ(frame(), updates({"a1", "a2", "b1", "b2", "d1", "d2", "e1", "e2"}));
    EXPECT_EQ(frame(), updates({"a1", "a2", "b1", "b2", "c1", "c2", "d1", "d2", "e1", "e2"}));
}

// Joins the world through a template, so that its components come with it (no list is made anew).
class Walker : public Component {
public:
    std::string id;
    void FixedUpdate() override { Trace(id + ".FixedUpdate"); }
    void Update() override { Trace(id + ".Update"); }
    static void Describe(TypeBuilder<Walker>& t) { t.Field("id", &Walker::id); }
};
VELKOR_COMPONENT(Walker);

// Several objects removed in one frame (neighbours, the first, the last) leave the others walked in
// their order, those that joined since the last fixed step included.
TEST(FrameLoop, ManyRemovalsAtOnceKeepTheOthersInOrder) {
    testing_support::TempAssets assets;
    assets.Write("templates/walker.json", R"({"name": "W", "components": [{"type": "Walker"}]})");
    World w(Quiet());
    World::Scope s(w);
    std::map<std::string, GameObject*> o;
    const auto make = [&](std::string id) {
        o[id] = &w.Instantiate("templates/walker.json");
        o[id]->name = id;
        o[id]->GetComponent<Walker>()->id = id;
    };
    for (std::string id : {"a", "b", "c", "d", "e", "f", "g", "h"}) make(id);
    // Half a fixed step: each frame of the pair has Update, every other one FixedUpdate too.
    const auto frame = [&] {
        TraceScope t;
        w.Frame(0.01);
        std::string fixed, update;
        for (const std::string& line : t.lines) {
            const std::string id = line.substr(0, line.find('.'));
            if (line.ends_with(".FixedUpdate")) fixed += id;
            if (line.ends_with(".Update")) update += id;
        }
        return fixed + "|" + update;
    };
    EXPECT_EQ(frame(), "|abcdefgh");
    EXPECT_EQ(frame(), "abcdefgh|abcdefgh");
    for (std::string id : {"h", "d", "b", "e"}) w.Destroy(o[id]);
    make("i");
    EXPECT_EQ(frame(), "|abcdefghi");  // removed at the frame's end; no fixed step saw i yet
    EXPECT_EQ(frame(), "acfgi|acfgi");
    w.Destroy(o["a"]);
    w.Destroy(o["i"]);
    make("j");
    EXPECT_EQ(frame(), "|acfgij");
    make("k");
    EXPECT_EQ(frame(), "cfgjk|cfgjk");
    std::string names;
    for (GameObject* g : w.objects()) names += g->name;
    EXPECT_EQ(names, "cfgjk");
}

// Systems that each have one of the frame's hooks, made in this order.
struct ReceiveSystem : WorldSystem {
    explicit ReceiveSystem(World&) {}
    void NetworkReceive() override { Trace("receive"); }
};
struct StepSystem : WorldSystem {
    explicit StepSystem(World&) {}
    void FixedStep() override { Trace("step"); }
};
struct SendAndDrawSystem : WorldSystem {
    explicit SendAndDrawSystem(World&) {}
    void NetworkSend() override { Trace("send"); }
    void Draw() override { Trace("draw"); }
};

TEST(FrameLoop, EachSystemGetsTheHooksItHasEveryFrameWhateverTheOthersLeaveAlone) {
    World w(Quiet());
    World::Scope s(w);
    w.Get<StepSystem>();
    w.Get<SendAndDrawSystem>();
    w.Get<ReceiveSystem>();
    for (int i = 0; i < 3; ++i) {
        TraceScope t;
        w.Frame(0.04);  // two fixed steps
        EXPECT_EQ(t.lines, (std::vector<std::string>{"receive", "step", "step", "send", "draw"}));
    }
}

TEST(DelayedCalls, RunInDueOrderAndHeedCancelsMadeByEarlierOnes) {
    World w(Quiet());
    World::Scope s(w);
    auto& o = w.CreateObject("o");
    auto& t = o.AddComponent<Ticker>();
    std::vector<std::string> order;
    w.Frame(0.01);
    // Scheduled out of order; all due within the next frame.
    t.InvokeAfter(0.03f, [&] { order.push_back("c"); });
    t.InvokeAfter(0.01f, [&] {
        order.push_back("a");
        t.CancelInvoke("Tick");
        // Waits for the next frame even though it is due at once.
        t.InvokeAfter(0, [&] { order.push_back("late"); });
    });
    t.Invoke("Tick", 0.02f);
    t.InvokeAfter(0.01f, [&] { order.push_back("b"); });
    w.Frame(0.05);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(t.ticks, 0);
    w.Frame(0.01);
    EXPECT_EQ(order.back(), "late");
    // Nothing due for a long while, then the call still runs on time.
    t.Invoke("Tick", 2.0f);
    w.Advance(1.95, 0.05);
    EXPECT_EQ(t.ticks, 0);
    w.Advance(0.1, 0.05);
    EXPECT_EQ(t.ticks, 1);
}

TEST(DelayedCalls, InvokeAndInvokeRepeatingRunOnTime) {
    World w(Quiet());
    World::Scope s(w);
    auto& t = w.CreateObject("o").AddComponent<Ticker>();
    t.Invoke("Tick", 0.1f);
    t.InvokeRepeating("Repeat", 0.1f, 0.25f);
    w.Advance(0.09, 0.01);
    EXPECT_EQ(t.ticks, 0);
    EXPECT_TRUE(t.IsInvoking("Tick"));
    w.Advance(0.02, 0.01);
    EXPECT_EQ(t.ticks, 1);
    EXPECT_EQ(t.repeats, 1);
    EXPECT_FALSE(t.IsInvoking("Tick"));
    w.Advance(0.5, 0.01);  // t = 0.61: repeats at 0.35 and 0.6
    EXPECT_EQ(t.repeats, 3);
    // A long frame still delivers every repeat it passed over.
    w.Frame(0.3);
    EXPECT_EQ(t.repeats, 4);
    t.CancelInvoke("Repeat");
    w.Advance(1.0, 0.05);
    EXPECT_EQ(t.repeats, 4);
}

TEST(DelayedCalls, EndWhenTheObjectIsDestroyed) {
    World w(Quiet());
    World::Scope s(w);
    auto& o = w.CreateObject("o");
    auto& t = o.AddComponent<Ticker>();
    t.InvokeRepeating("Repeat", 0.0f, 0.1f);
    int lambdaRuns = 0;
    t.InvokeAfter(0.5f, [&] { ++lambdaRuns; });
    w.Advance(0.25, 0.05);
    w.Destroy(&o);
    w.Advance(1.0, 0.05);
    EXPECT_EQ(lambdaRuns, 0);
    EXPECT_EQ(w.log().Count("threw"), 0);
}

TEST(DelayedCalls, UnknownOperationIsWarnedOnce) {
    World w(Quiet());
    World::Scope s(w);
    auto& t = w.CreateObject("o").AddComponent<Ticker>();
    t.InvokeRepeating("Missing", 0, 0.05f);
    w.Advance(0.5, 0.05);
    EXPECT_EQ(w.log().Count("unknown operation Ticker.Missing"), 1);
}

TEST(Routines, RunEachFrameUntilDone) {
    World w(Quiet());
    World::Scope s(w);
    auto& t = w.CreateObject("o").AddComponent<Ticker>();
    int steps = 0;
    t.StartRoutine([&] { return ++steps == 3; });
    w.Advance(0.1, 0.02);
    EXPECT_EQ(steps, 3);
}

TEST(FrameLoop, AThrowingComponentIsLoggedAndTheLoopGoesOn) {
    struct Thrower : Component {
        int updates = 0;
        void Update() override {
            ++updates;
            throw std::runtime_error("boom");
        }
    };
    World w(Quiet());
    World::Scope s(w);
    auto& o = w.CreateObject("o");
    auto& th = o.AddComponent<Thrower>();
    auto& t = o.AddComponent<Ticker>();
    t.Invoke("Tick", 0);
    w.Frame(0.02);
    w.Frame(0.02);
    EXPECT_EQ(th.updates, 2);
    EXPECT_EQ(t.ticks, 1);
    EXPECT_GE(w.log().Count(LogLevel::Error, "boom"), 1);
}
