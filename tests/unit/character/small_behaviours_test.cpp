/*
 * Runs small components in a seeded test world and checks what they do to their own object:
 * destroying it after a delay, moving it, scaling it or switching it off. Each test builds a fresh
 * Fixture, sets the component's fields and then calls it directly or steps the world's clock.
 */
#include "character/small_behaviours.h"

#include <gtest/gtest.h>

#include "platform/anim/animator.h"
#include "platform/core/world.h"
#include "support/test_world.h"

using namespace character;
using platform::World;

namespace {
struct Fixture {
    World world{testsupport::TestWorldOptions("t", 1)};
    // Declared after the world, so it is built from a complete world and released first.
    World::Scope scope{world};
};
}  // namespace

TEST(SmallBehaviours, DelayDestroyOnlyOnServerKeepsTheObjectOnAClient) {
    Fixture f;
    auto& a = f.world.CreateObject("a");
    // The object stays inactive while its component is added and filled in, so waking sees
    // destroyOnAwake and the other fields already set.
    a.SetActive(false);
    auto& da = a.AddComponent<DelayDestroy>();
    da.destroyOnAwake = true;
    da.delayTime = 0.1f;
    auto& b = f.world.CreateObject("b");
    b.SetActive(false);
    auto& db = b.AddComponent<DelayDestroy>();
    db.destroyOnAwake = true;
    db.onlyOnServer = true;
    platform::Ref<platform::GameObject> ra(&a), rb(&b);
    a.SetActive(true);
    b.SetActive(true);
    f.world.Advance(0.2, 0.02);
    EXPECT_FALSE(ra);
    EXPECT_TRUE(rb);
}

TEST(SmallBehaviours, MoveToDirectionKeepsTheVelocityFixedBeforeItsFirstFrame) {
    Fixture f;
    auto& o = f.world.CreateObject("tracer");
    o.transform().SetRotation(90);  // facing -x
    auto& m = o.AddComponent<MoveToDirection>();
    m.speed = 10;
    f.world.Frame(0.1);
    o.transform().SetRotation(0);  // a later turn changes nothing
    f.world.Frame(0.1);
    // Two frames of 0.1 s at speed 10 along -x give -2; following the later turn would have left x
    // at -1.
    EXPECT_NEAR(o.transform().position().x, -2, 1e-4);
    EXPECT_NEAR(o.transform().position().y, 0, 1e-4);
}

TEST(SmallBehaviours, ScaleAndAnimatorParameterHelpers) {
    Fixture f;
    auto& o = f.world.CreateObject("o");
    auto& s = o.AddComponent<ChangeTransformScale>();
    s.ChangeScale(2);
    s.ChangeScaleCoefficient(1.5f);
    EXPECT_EQ(o.transform().localScale(), common::Vec3(3, 3, 3));

    // Without an animator every setter does nothing.
    auto& p = o.AddComponent<SetAnimatorParameter>();
    p.parameterName = "CanFire";
    p.SetBool(1);
    p.SetTrigger();
    o.AddComponent<SetSceneObjectActive>().SetActiveFalse();
    EXPECT_FALSE(o.activeSelf());
}
