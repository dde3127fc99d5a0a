// The dedicated server as a process, with real UDP clients in this test process.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/support/child_process.h"
#include "e2e/support/udp_client.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "session/network_starter.h"
#include "session/player_info.h"

using e2e::ChildProcess;
using platform::World;

using e2e::Nickname;
using e2e::RunUntil;
using e2e::UdpClient;
using e2e::Worlds;

TEST(ServerProcess, ABadNumberOnTheCommandLineStopsItBeforeItStarts) {
    ChildProcess bad(VELKOR_SERVER_BINARY, {"-port", "abc"});
    EXPECT_EQ(bad.Wait(10), 2);
    EXPECT_NE(bad.Output().find("invalid value for -port: \"abc\" (expected 0..65535)"), std::string::npos);
}

TEST(ServerProcess, AdmitsByVersionAndCapacityAndKeepsRecordsWithEachClientsNickname) {
    const uint16_t port = e2e::PickPort(1);
    ChildProcess server(VELKOR_SERVER_BINARY, {"-scene", "scenes/session.json", "-port", std::to_string(port),
                                               "-max", "2", "-name", "E2E", "-url", "127.0.0.1:9/none"});
    ASSERT_TRUE(server.WaitFor("server start on port:" + std::to_string(port))) << server.Output();

    UdpClient a(port, "Alice", "alice"), b(port, "Bob", "bob"), c(port, "Carol", "carol"),
        wrong(port, "Eve", "eve");
    // A different version is refused even though the server has room.
    {
        World::Scope scope(*wrong.world);
        wrong.world->Frame(1.0 / 60);  // the starter starts the client with the right payload
        wrong.net().Shutdown();
        // The version before the wire's last change: its poses would be misread, so it is refused.
        std::string other = "0.4.0";
        wrong.net().connectionPayload.assign(other.begin(), other.end());
        wrong.net().StartClient();
    }
    ASSERT_TRUE(RunUntil(Worlds({&a, &b, &wrong}), [&] {
        return a.net().IsConnectedClient() && b.net().IsConnectedClient();
    })) << server.Output();
    EXPECT_FALSE(wrong.net().IsConnectedClient());
    const uint64_t ida = a.net().LocalClientId(), idb = b.net().LocalClientId();
    EXPECT_TRUE(
        RunUntil(Worlds({&a, &b}), [&] { return Nickname(a, idb) == "Bob" && Nickname(b, ida) == "Alice"; }))
        << Nickname(a, idb) << "/" << Nickname(b, ida);

    // Full: the third is refused until one leaves.
    RunUntil(
        Worlds({&a, &b, &c}), [] { return false; }, 1.5);
    EXPECT_FALSE(c.net().IsConnectedClient());
    // Alice leaves; her world keeps running, as a client's menu does, so the goodbye goes out.
    a.net().Shutdown();
    UdpClient d(port, "Dave", "dave");
    EXPECT_TRUE(RunUntil(Worlds({&a, &b, &d}), [&] { return d.net().IsConnectedClient(); }))
        << server.Output();
    EXPECT_TRUE(
        RunUntil(Worlds({&a, &b, &d}), [&] { return Nickname(b, d.net().LocalClientId()) == "Dave"; }));
    EXPECT_EQ(server.Stop(), 0);
}
