// Footsteps: the owner's step count at running and walking speed, the relay to the other clients,
// and the floor under the character on each peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "integration/harness/harness.h"
#include "items/audio_helpers.h"
#include "platform/audio/audio_source.h"
#include "platform/net/network_object.h"

using common::Vec3;
using nettest::Harness;
using nettest::Peer;
using platform::GameObject;
using platform::NetworkObject;
using platform::Ref;
using platform::World;

namespace {

Harness::Options OneFixedStepPerFrame() {
    Harness::Options o;
    o.frameDt = 0.02;
    return o;
}

// Counts the footstep sound objects that appear on one peer (polled every frame: each lives only as
// long as its clip).
class FootstepCounter {
public:
    explicit FootstepCounter(Peer& p) : peer_(p) {}
    // The ones that appeared since the last call.
    int New() {
        int n = 0;
        for (GameObject* o : peer_->objects()) {
            if (o->name != "Footstep") continue;
            if (std::any_of(seen_.begin(), seen_.end(), [&](const Ref<GameObject>& r) { return r == o; }))
                continue;
            seen_.emplace_back(o);
            ++n;
            last_ = o;
        }
        total_ += n;
        return n;
    }
    int total() const { return total_; }
    GameObject* last() const { return last_.get(); }

private:
    Peer& peer_;
    std::vector<Ref<GameObject>> seen_;
    Ref<GameObject> last_;
    int total_ = 0;
};

class Footsteps : public ::testing::Test {
protected:
    Harness h{OneFixedStepPerFrame()};
    std::deque<FootstepCounter> counters_;

    FootstepCounter& Watch(Peer& p) { return counters_.emplace_back(p); }
    // One frame of every peer, every counter polled.
    void Step() {
        h.Step();
        for (auto& c : counters_) c.New();
    }
    void Settle() {
        for (int i = 0; i < 3; ++i) Step();
    }

    // The same wooden floor around the origin on every peer, as a map would give it.
    void Floors() {
        for (Peer* p : h.peers()) (*p)->Instantiate("templates/test/footstep_floor.json");
    }
    // A character of `owner` standing at (-5, 0), once every peer has it and its first measurement
    // (taken against the origin) is over.
    uint64_t Spawn(Peer& server, uint64_t owner) {
        GameObject& g = server->Instantiate("templates/test/footstep_character.json", {-5, 0, 0});
        auto* o = g.GetComponent<NetworkObject>();
        o->SpawnWithOwnership(owner);
        const uint64_t id = o->NetworkObjectId();
        EXPECT_TRUE(h.RunUntil([&] {
            for (Peer* p : h.peers())
                if (!p->Find(id)) return false;
            return true;
        }));
        h.Advance(0.1);
        return id;
    }
    // The owner moves its character along x by `perStep` in each of `steps` fixed steps; returns the
    // steps (1-based) at which the owner made a footstep.
    std::vector<int> Run(Peer& owner, uint64_t id, float perStep, int steps, FootstepCounter& counter) {
        std::vector<int> at;
        GameObject& c = owner.Find(id)->gameObject();
        for (int k = 1; k <= steps; ++k) {
            c.transform().SetPosition(c.transform().position() + Vec3(perStep, 0, 0));
            const int before = counter.total();
            Step();
            if (counter.total() > before) at.push_back(k);
        }
        return at;
    }
};

TEST_F(Footsteps, RunningMakesAStepEveryStepLengthAndTheServerOnlyRelaysIt) {
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient("owner");
    Peer& other = h.ConnectClient("other");
    Floors();
    const uint64_t id = Spawn(server, owner.clientId());
    FootstepCounter &onOwner = Watch(owner), &onOther = Watch(other), &onServer = Watch(server);

    // 3 units per second covers 0.06 per step: every seventh step, the overshoot not carried over.
    EXPECT_EQ(Run(owner, id, 0.06f, 35, onOwner), (std::vector<int>{7, 14, 21, 28, 35}));
    Settle();
    EXPECT_EQ(onOther.total(), 5);
    EXPECT_EQ(onServer.total(), 0);

    // The other client plays it where it sees the character, with a clip of the floor there.
    GameObject* step = onOther.last();
    ASSERT_NE(step, nullptr);
    GameObject& seen = other.Find(id)->gameObject();
    EXPECT_EQ(step->transform().parent(), &seen.transform());
    EXPECT_EQ(step->transform().position(), seen.transform().position());
    auto* source = step->GetComponent<platform::AudioSource>();
    ASSERT_TRUE(source && source->clip);
    EXPECT_NE(source->clip->path().find("sounds/footsteps/wood_"), std::string::npos) << source->clip->path();
    EXPECT_TRUE(source->isPlaying());
    h.Advance(0.5);  // each sound object removes itself after its clip
    EXPECT_EQ(onOther.last(), nullptr);
}

TEST_F(Footsteps, WalkingIsSilentAndItsDistanceDoesNotCount) {
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient("owner");
    Floors();
    const uint64_t id = Spawn(server, owner.clientId());
    FootstepCounter& onOwner = Watch(owner);
    EXPECT_TRUE(Run(owner, id, 0.02f, 50, onOwner).empty());  // 1 unit per second, a whole unit
    EXPECT_EQ(Run(owner, id, 0.06f, 7, onOwner), std::vector<int>{7});
}

TEST_F(Footsteps, APeerThatSeesNoFloorUnderTheCharacterPlaysNothing) {
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient("owner");
    Peer& other = h.ConnectClient("other");
    Floors();
    const uint64_t id = Spawn(server, owner.clientId());
    other.Find(id)->transform().SetPosition(Vec3(50, 0, 0));  // off the floor as this client sees it
    FootstepCounter &onOwner = Watch(owner), &onOther = Watch(other);
    EXPECT_EQ(Run(owner, id, 0.06f, 14, onOwner).size(), 2u);
    Settle();
    EXPECT_EQ(onOther.total(), 0);
}

TEST_F(Footsteps, OnAHostEachPeerPlaysEachStepOnce) {
    Peer& host = h.StartHost();
    Peer& client = h.ConnectClient();
    Floors();
    FootstepCounter &onHost = Watch(host), &onClient = Watch(client);
    // The host's own character, then a client's.
    const uint64_t own = Spawn(host, 0);
    EXPECT_EQ(Run(host, own, 0.06f, 14, onHost), (std::vector<int>{7, 14}));
    Settle();
    EXPECT_EQ(onClient.total(), 2);
    EXPECT_EQ(onHost.total(), 2);

    const uint64_t theirs = Spawn(host, client.clientId());
    EXPECT_EQ(Run(client, theirs, 0.06f, 14, onClient).size(), 2u);
    Settle();
    EXPECT_EQ(onHost.total(), 4);
}

}  // namespace
