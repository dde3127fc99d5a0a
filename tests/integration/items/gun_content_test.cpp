// The shipped gun and knife content: every record's in-hand object, fire sound and the tracer load
// and carry what gun firing and the inventory rely on; each gun reloads in its own time.
#include <gtest/gtest.h>

#include "character/small_behaviours.h"
#include "gun_support.h"
#include "items/audio_helpers.h"
#include "platform/anim/animator.h"
#include "platform/render/sprite_renderer.h"
#include "presentation/team_sprite_change.h"

using nettest::Peer;
using platform::GameObject;
using platform::World;

namespace {

// ASSERT macros need a function returning void, so an unset template is recorded here as a
// non-fatal failure and the call still goes on to Instantiate.
GameObject& Make(World& w, const platform::TemplateRef& t) {
    EXPECT_TRUE(t) << "no template";
    return w.Instantiate(t);
}

}  // namespace

// Gun records are found by kind, so a new gun is covered as soon as the catalogue lists it. Knives
// are looked up by id further down, so a new knife needs its id added there.
TEST(GunContent, EveryGunAndKnifeRecordHasAnInHandObjectAndEveryGunAFireSound) {
    nettest::Harness h;
    Peer& server = h.StartServer();
    World::Scope s(server.world());
    items::ItemTypeLoader& catalogue = guntest::Catalogue(server);
    int guns = 0;
    for (auto& kind : catalogue.ItemTypeListDictionary[items::ItemType::Kind::Gun]) {
        SCOPED_TRACE(kind->typeId);
        ++guns;
        // The cast has no runtime check: it relies on the Gun list holding nothing but GunType
        // records.
        const auto& gun = static_cast<const items::GunType&>(*kind);
        GameObject& inHand = Make(server.world(), gun.itemPrefab);
        // ASSERT guards each pointer that is dereferenced next. It leaves the whole test, so the
        // records after a failing one are not checked, while a failed EXPECT lets the loop go on.
        ASSERT_NE(inHand.GetComponent<platform::SpriteRenderer>(), nullptr);
        EXPECT_TRUE(inHand.GetComponent<platform::SpriteRenderer>()->sprite);
        auto* animator = inHand.GetComponent<platform::Animator>();
        ASSERT_NE(animator, nullptr);
        for (const char* p : {"CanFire", "Fire", "Reload", "Reloading", "Reloaded"})
            EXPECT_TRUE(animator->HasParameter(p)) << p;
        // The reload timing test below measures against the length of this same clip.
        EXPECT_GT(animator->ClipLength("Reload"), 1.0f);
        auto* sounds = inHand.GetComponent<items::AnimationSoundPlayer>();
        ASSERT_NE(sounds, nullptr);
        EXPECT_EQ(sounds->audioClips.size(), 2u);  // magazine out, magazine in

        GameObject& fire = Make(server.world(), gun.fireSoundPlayerPrefab);
        ASSERT_NE(fire.GetComponent<items::RandomPlayAudio>(), nullptr);
        EXPECT_FALSE(fire.GetComponent<items::RandomPlayAudio>()->audioClips.empty());
    }
    // An empty or missing Gun list would run the loop zero times and pass without checking
    // anything; the minimum count catches that.
    EXPECT_GE(guns, 8);
    for (const char* id : {"ct_knife", "pickaxe"}) {
        SCOPED_TRACE(id);
        GameObject& inHand = Make(server.world(), catalogue.At(id).itemPrefab);
        auto* animator = inHand.GetComponent<platform::Animator>();
        ASSERT_NE(animator, nullptr);
        for (const char* p : {"Attack", "HardAttack", "Attacked", "HardAttacked", "LookAt"})
            EXPECT_TRUE(animator->HasParameter(p)) << p;
        ASSERT_NE(inHand.GetComponent<items::AnimationSoundPlayer>(), nullptr);
        EXPECT_EQ(inHand.GetComponent<items::AnimationSoundPlayer>()->audioClips.size(), 2u);  // slash, stab
    }
    GameObject& tracer = server->Instantiate("templates/items/tracer.json");
    ASSERT_NE(tracer.GetComponent<character::MoveToDirection>(), nullptr);
    EXPECT_GT(tracer.GetComponent<character::MoveToDirection>()->speed, 0);
    EXPECT_NE(tracer.GetComponent<character::DelayDestroy>(), nullptr);
    GameObject& click = server->Instantiate("templates/items/sounds/clip_empty.json");
    EXPECT_NE(click.GetComponent<items::RandomPlayAudio>(), nullptr);
}

TEST(GunContent, EachGunReloadsInItsOwnTimeAndTheServerSeesTheEnd) {
    nettest::Harness h;
    Peer& server = h.StartServer();
    World::Scope s(server.world());
    items::ItemTypeLoader& catalogue = guntest::Catalogue(server);
    double glockTime = 0, awpTime = 0;
    for (const char* id : {"glock", "awp"}) {
        GameObject& inHand = server->Instantiate(catalogue.At(id).itemPrefab);
        auto& animator = *inHand.GetComponent<platform::Animator>();
        // This frame passes before the trigger is set, so it is not counted in the measured time.
        h.Step();
        animator.SetTrigger("Reload");
        double took = 0;
        // Time is counted in simulated frames, not by the wall clock. The 10 second cap ends the
        // loop if Reloaded never becomes true.
        while (!animator.GetBool("Reloaded") && took < 10) {
            h.Step();
            took += h.frameDt();
        }
        EXPECT_TRUE(animator.GetBool("CanFire")) << id;  // back in Idle
        // Reloaded is polled only after whole frames, so the measured time is a multiple of the
        // frame and can miss the clip length slightly. With 0.02 s frames, a 2 s clip would pass
        // from about 1.96 to 2.04.
        EXPECT_NEAR(took, animator.ClipLength("Reload"), 2 * h.frameDt()) << id;
        (std::string(id) == "glock" ? glockTime : awpTime) = took;
    }
    // Guns sharing one reload clip would give equal times and fail here. If the glock took 2 s,
    // the awp would have to take more than 3.
    EXPECT_GT(awpTime, glockTime + 1);
}

TEST(GunContent, TheCharacterCarriesGunFireOffAndAnInventoryWithAHandWiredToItsLooks) {
    guntest::Fixture f;
    Peer& server = *f.server;
    Peer& c = f.Client("c");
    World::Scope s(server.world());
    GameObject& g = server->Instantiate("templates/character/character.json");
    g.GetComponent<platform::NetworkObject>()->SpawnWithOwnership(c.clientId());
    auto* inv = g.GetComponent<items::ItemManage>();
    ASSERT_NE(inv, nullptr);
    ASSERT_NE(g.GetComponent<character::GunFire>(), nullptr);
    // The component is present but off while the inventory is empty. Adding the gun below must
    // switch it on within the AddItem call, as no frame runs before the second check.
    EXPECT_FALSE(g.GetComponent<character::GunFire>()->enabled());
    ASSERT_TRUE(inv->hand);
    EXPECT_EQ(inv->hand->transform().parent(), &g.transform());
    inv->AddItem(guntest::NewItem(server, "ak47"));
    EXPECT_TRUE(g.GetComponent<character::GunFire>()->enabled());
    // The item is added on the server only, so frames must run until the client has both the
    // character and its in-hand object. The null check comes first because the character itself
    // may not have arrived yet.
    ASSERT_TRUE(f.h.RunUntil([&] {
        auto* o = c.Find(g.GetComponent<platform::NetworkObject>()->NetworkObjectId());
        return o && o->GetComponent<items::ItemManage>()->itemInHandSceneObject();
    }));
    // The look's mask decision reaches the in-hand object through the template's wiring.
    auto* onClient = c.Find(g.GetComponent<platform::NetworkObject>()->NetworkObjectId());
    // From here the client's world is the current one; this scope nests inside the server's and
    // ends before it.
    World::Scope cs(c.world());
    // The event is raised by hand, so this covers only the path from the event to the renderer,
    // not how the look chooses its mask. The result is read with no frame in between, so the
    // handler must act during Raise.
    onClient->GetComponent<presentation::TeamSpriteChange>()->onSpriteMaskInteractionChange.Raise(
        platform::SpriteMaskInteraction::VisibleInsideMask);
    EXPECT_EQ(onClient->GetComponent<items::ItemManage>()
                  ->itemInHandSceneObject()
                  ->GetComponent<platform::SpriteRenderer>()
                  ->maskInteraction,
              platform::SpriteMaskInteraction::VisibleInsideMask);
}
