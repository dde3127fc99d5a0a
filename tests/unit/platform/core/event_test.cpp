/*
 * Exercises Event's list of listeners: removal by component and method or by id, changes made
 * while a raise is under way, and listeners tied to a component's life. Listeners record their
 * calls, so the tests can compare who was called and in what order.
 */
#include "platform/core/event.h"

#include <gtest/gtest.h>

#include "platform/core/world.h"

using namespace platform;

namespace {
struct Listener : Component {
    std::vector<int> got;
    void On(int v) { got.push_back(v); }
};
}  // namespace

TEST(Event, ListenersAreAddedAndRemovedByIdentity) {
    World w(WorldOptions{.name = "t", .seed = 1});
    World::Scope s(w);
    auto& o = w.CreateObject("o");
    auto& a = o.AddComponent<Listener>();
    auto& b = o.AddComponent<Listener>();
    Event<int> ev;
    ev.Add(&a, &Listener::On);
    ev.Add(&b, &Listener::On);
    ev.Raise(1);
    ev.Remove(&a, &Listener::On);
    ev.Raise(2);
    EXPECT_EQ(a.got, std::vector<int>{1});
    EXPECT_EQ(b.got, (std::vector<int>{1, 2}));
    EXPECT_EQ(ev.Count(), 1u);
}

TEST(Event, RemovingDuringARaiseSkipsTheRemovedAndAddingWaitsForTheNext) {
    Event<> ev;
    std::vector<std::string> calls;
    // Declared ahead of the first listener, which captures it by reference; the real id is stored
    // before the first raise.
    ListenerId second = 0;
    ev.Add([&] {
        calls.push_back("first");
        ev.Remove(second);
        ev.Add([&] { calls.push_back("added"); });
    });
    second = ev.Add([&] { calls.push_back("second"); });
    ev.Raise();
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    calls.clear();
    // Here "first" removes an id that is already gone, which must leave the other listeners alone.
    ev.Raise();
    // "first" adds yet another listener, which is called from the raise after this one.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(Event, AListenerOfADestroyedComponentIsNeverCalled) {
    World w(WorldOptions{.name = "t", .seed = 1});
    World::Scope s(w);
    auto& o = w.CreateObject("o");
    auto& a = o.AddComponent<Listener>();
    Event<int> ev;
    ev.Add(&a, &Listener::On);
    int lambdaCalls = 0;
    // A lambda has no component of its own, so passing `a.life()` ties it to one.
    ev.Add([&](int) { ++lambdaCalls; }, a.life());
    w.Destroy(&o);
    // Destruction takes effect at the end of a frame, so one must run before the raise.
    w.Frame(0.02);
    ev.Raise(5);  // `a` is gone: calling it would touch freed memory
    EXPECT_EQ(lambdaCalls, 0);
    EXPECT_EQ(ev.Count(), 0u);
}
