// Variables and RPCs: permissions, ownership, targets, host delivery, ordering.
#include "net_test_support.h"

using namespace platform;
using namespace nettest;

namespace {
class Replication : public NetTest {};
}  // namespace

// Fire and Mix keep the default ownership rule and are called by the owner, client 1. Open is
// declared with RequireOwnership::No, so client 2 may call it on an object it does not own.
TEST_F(Replication, ServerRpcCarriesTypedArgumentsAndTheSender) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient();
    Peer& b = h.ConnectClient();
    NetworkObject& o = SpawnProbe(server, a.clientId());
    h.Advance(0.1);
    const uint64_t id = o.NetworkObjectId();
    {
        World::Scope s(a.world());
        ProbeOf(a, id)->FireServerRpc({1, 2}, {0, 1}, 0.5f);
        // The last argument does not fit in 32 bits, so a narrowed integer would show up in the
        // text. 2.25 is exact in binary and prints back unchanged.
        ProbeOf(a, id)->MixServerRpc(Colour::Blue, 2.25, {1, 2, 3}, true, -5000000000LL);
    }
    {
        World::Scope s(b.world());
        ProbeOf(b, id)->OpenServerRpc("anyone");
    }
    h.Advance(0.1);
    auto* probe = o.GetComponent<NetProbe>();
    // Comparing the whole list also rules out repeated or extra events, which a Count of one
    // prefix would miss.
    EXPECT_EQ(probe->events,
              (std::vector<std::string>{"spawn", "fire 1,2 0,1 0.5 from 1",
                                        "mix 2 2.25 1,2,3 true -5000000000", "open anyone from 2"}));
    // The child's probe is a behaviour of its own: nothing reached it.
    EXPECT_EQ(o.transform().Find("Arm")->gameObject().GetComponent<NetProbe>()->events,
              std::vector<std::string>{"spawn"});
}

TEST_F(Replication, NonOwnerCallOfAnOwnerOnlyRpcIsRefusedAndLogged) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient();
    Peer& other = h.ConnectClient();
    NetworkObject& o = SpawnProbe(server, owner.clientId());
    h.Advance(0.1);
    {
        World::Scope s(other.world());
        ProbeOf(other, o.NetworkObjectId())->FireServerRpc({}, {}, 1);
    }
    h.Advance(0.1);
    // No "fire" line on the server means that the handler never ran there.
    EXPECT_EQ(o.GetComponent<NetProbe>()->Count("fire"), 0);
    EXPECT_EQ(
        other.log().Count(LogLevel::Error, "Only the owner can invoke a ServerRpc that requires ownership!"),
        1);
    // The server itself is no owner of a client's object either.
    World::Scope s(server.world());
    // Called on the server's own copy, with no network in between, so the result can be checked
    // without advancing time.
    o.GetComponent<NetProbe>()->FireServerRpc({}, {}, 1);
    EXPECT_EQ(o.GetComponent<NetProbe>()->Count("fire"), 0);
    // Exactly one, from the call just above: the client's refused call left no such line in the
    // server's log.
    EXPECT_EQ(server.log().Count("Only the owner can invoke a ServerRpc that requires ownership!"), 1);
}

// Five calls with different target lists, numbered so that each peer's record shows which ones
// reached it. Ids follow connection order: the host is 0, a is 1 and b is 2.
TEST_F(Replication, ClientRpcsReachAllClientsOrTheTargetList) {
    Harness h;
    Peer& host = h.StartHost();
    Peer& a = h.ConnectClient();
    Peer& b = h.ConnectClient();
    NetworkObject& o = SpawnProbe(host);
    h.Advance(0.1);
    const uint64_t id = o.NetworkObjectId();
    auto* probe = o.GetComponent<NetProbe>();
    {
        World::Scope s(host.world());
        probe->NoticeClientRpc("all", 1);
        probe->NoticeClientRpc("only b", 2, ClientRpcParams{{b.clientId()}});
        // Naming 0 in the list is what includes the host's own client; call 2 leaves it out and
        // the host does not run it.
        probe->NoticeClientRpc("host and a", 3, ClientRpcParams{{0, a.clientId()}});
        probe->NoticeClientRpc("empty list is all", 4, ClientRpcParams{});
        // No client has id 99. The call must reach nobody, and must not fall back to everybody as
        // an empty list does.
        probe->NoticeClientRpc("nobody real", 5, ClientRpcParams{{99}});
    }
    // On the host its own client ran them at once.
    EXPECT_EQ(probe->Count("notice"), 3);
    h.Advance(0.1);
    auto notices = [&](Peer& p) {
        std::vector<std::string> out;
        // Drops the "spawn" line, so only the notices and their order are compared.
        for (auto& e : ProbeOf(p, id)->events)
            if (e.rfind("notice", 0) == 0) out.push_back(e);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(notices(host), (V{"notice all 1", "notice host and a 3", "notice empty list is all 4"}));
    EXPECT_EQ(notices(a), (V{"notice all 1", "notice host and a 3", "notice empty list is all 4"}));
    EXPECT_EQ(notices(b), (V{"notice all 1", "notice only b 2", "notice empty list is all 4"}));
}

TEST_F(Replication, HostRunsItsServerRpcsDirectlyAndRaisesChangesOnce) {
    Harness h;
    Peer& host = h.StartHost();
    Peer& c = h.ConnectClient();
    NetworkObject& o = SpawnProbe(host);  // owned by the host
    h.Advance(0.1);
    auto* probe = o.GetComponent<NetProbe>();
    // Stays in force to the end of the test, so the calls and writes below are all made in the
    // host's world.
    World::Scope s(host.world());
    probe->FireServerRpc({1, 1}, {0, 1}, 2);
    // Checked before time advances: the handler must have run inside the call. The sender is 0,
    // the host's own client id.
    EXPECT_EQ(probe->Count("fire 1,1 0,1 2 from 0"), 1);
    probe->score.SetValue(3);
    // This variable is writable by the owner only; the host may write it because it owns the
    // object.
    probe->ownerNote.SetValue("host note");
    // Still no time has passed, so the callback ran inside SetValue. A count of 1 also shows that
    // the host's client side did not raise it again.
    EXPECT_EQ(probe->Count("score 0->3"), 1);
    EXPECT_EQ(probe->Count("note"), 1);
    h.Advance(0.1);
    EXPECT_EQ(ProbeOf(c, o.NetworkObjectId())->score.Value(), 3);
    EXPECT_EQ(ProbeOf(c, o.NetworkObjectId())->ownerNote.Value(), "host note");
    EXPECT_TRUE(host.net().IsHost() && host.net().IsServer() && host.net().IsClient());
    EXPECT_TRUE(probe->IsOwner());
}

// Each client tries a write it has no right to, and the owner also makes one that it may. Refusals
// are checked at once in the writer's log, and the values after time has passed.
TEST_F(Replication, VariablePermissionsHoldAndOwnerWritesPassThroughTheServer) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& owner = h.ConnectClient();
    Peer& other = h.ConnectClient();
    NetworkObject& o = SpawnProbe(server, owner.clientId());
    h.Advance(0.1);
    const uint64_t id = o.NetworkObjectId();
    {
        World::Scope s(owner.world());
        ProbeOf(owner, id)->score.SetValue(99);          // server-written: refused here
        ProbeOf(owner, id)->ownerNote.SetValue("mine");  // owner-written: goes through
    }
    {
        World::Scope s(other.world());
        ProbeOf(other, id)->ownerNote.SetValue("not yours");
    }
    // One error for two writes: the refused score is logged and the permitted ownerNote is not.
    EXPECT_EQ(owner.log().Count(LogLevel::Error, "may not write"), 1);
    EXPECT_EQ(other.log().Count(LogLevel::Error, "may not write"), 1);
    h.Advance(0.2);
    // The list includes the server, so this covers both legs of the owner's write: up to the
    // server, then on to the other client.
    for (Peer* p : h.peers()) {
        NetProbe* probe = ProbeOf(*p, id);
        EXPECT_EQ(probe->score.Value(), 0) << p->name();
        EXPECT_EQ(probe->ownerNote.Value(), "mine") << p->name();
        // The writer's own peer raised the change too, once.
        EXPECT_EQ(probe->Count("note ->mine"), 1) << p->name();
    }
}

TEST_F(Replication, ChangesAndRpcsArriveInTheOrderIssuedDespiteLossAndReordering) {
    Harness h(
        {.seed = 7,
         .conditions = {.latency = 0.08, .jitter = 0.03, .loss = 0.2, .duplicate = 0.1, .reorder = 0.3}});
    Peer& server = h.StartServer();
    Peer& c = h.ConnectClient();
    NetworkObject& o = SpawnProbe(server);
    auto* probe = o.GetComponent<NetProbe>();
    std::vector<std::string> expected{"spawn"};
    // Time advances only on every third pass, so up to three changes and three notices are issued
    // in one frame. Each must still arrive separately: 1, 2, 3 has to show as 0->1, 1->2, 2->3 and
    // not as a single 0->3. With the spawn line that makes 1 + 2 * 40 = 81 events.
    for (int i = 1; i <= 40; ++i) {
        World::Scope s(server.world());
        probe->score.SetValue(i);
        probe->NoticeClientRpc("after", i);
        expected.push_back(fmt::format("score {}->{}", i - 1, i));
        expected.push_back(fmt::format("notice after {}", i));
        if (i % 3 == 0) h.Step();
    }
    ASSERT_TRUE(h.RunUntil([&] {
        // Null until the spawn has reached the client, so the size may be read only after that
        // check.
        NetProbe* r = ProbeOf(c, o.NetworkObjectId());
        return r && r->events.size() >= expected.size();
    }));
    // Leaves time for late duplicates to turn up; an extra event would break the equality below.
    h.Advance(1);
    EXPECT_EQ(ProbeOf(c, o.NetworkObjectId())->events, expected);
}

TEST_F(Replication, OwnershipChangesMoveTheRightToCall) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient();
    Peer& b = h.ConnectClient();
    NetworkObject& o = SpawnProbe(server, a.clientId());
    h.Advance(0.1);
    // Made on the server's object; the clients learn of it only as time advances, hence the wait
    // before they are asked.
    o.ChangeOwnership(b.clientId());
    h.Advance(0.1);
    const uint64_t id = o.NetworkObjectId();
    EXPECT_FALSE(ProbeOf(a, id)->IsOwner());
    EXPECT_TRUE(ProbeOf(b, id)->IsOwner());
    {
        World::Scope s(b.world());
        ProbeOf(b, id)->FireServerRpc({}, {}, 0);
    }
    h.Advance(0.1);
    EXPECT_EQ(o.GetComponent<NetProbe>()->Count("fire"), 1);
}

TEST_F(Replication, AClientsAnswerForAPlayersObjectFollowsSpawnsOwnershipAndDespawns) {
    Harness h;
    Peer& server = h.StartServer();
    Peer& a = h.ConnectClient();
    Peer& b = h.ConnectClient();
    // Asks one peer for another's player object. 0 stands for none, so results compare as plain
    // numbers even where the object is missing.
    auto playerOf = [&](Peer& asker, Peer& player) -> uint64_t {
        NetworkObject* o = asker.net().GetPlayerNetworkObject(player.clientId());
        return o ? o->NetworkObjectId() : 0;
    };
    auto spawnPlayer = [&](Peer& owner) -> NetworkObject& {
        auto* o = server->Instantiate("templates/probe.json").GetComponent<NetworkObject>();
        o->SpawnAsPlayerObject(owner.clientId());
        // Lets the spawn reach both clients before either is asked.
        h.Advance(0.1);
        return *o;
    };
    EXPECT_EQ(playerOf(b, a), 0u);  // asked before anything exists: the answer must not stick
    NetworkObject& first = spawnPlayer(a);
    EXPECT_EQ(playerOf(b, a), first.NetworkObjectId());
    EXPECT_EQ(playerOf(a, a), first.NetworkObjectId());
    NetworkObject& second = spawnPlayer(a);  // the newest of a client's player objects counts
    EXPECT_EQ(playerOf(b, a), second.NetworkObjectId());
    // Takes a's newest player object away: a's answer must fall back to first, and second must now
    // count as b's.
    second.ChangeOwnership(b.clientId());
    h.Advance(0.1);
    EXPECT_EQ(playerOf(b, a), first.NetworkObjectId());
    EXPECT_EQ(playerOf(a, b), second.NetworkObjectId());
    // Removes the only player object a has left, so its answer returns to 0 while b's stays. The
    // reference is not used after this.
    first.Despawn();
    h.Advance(0.1);
    EXPECT_EQ(playerOf(b, a), 0u);
    EXPECT_EQ(playerOf(b, b), second.NetworkObjectId());
}
