#pragma once
// Shared set-up of the networking layer's integration tests.
#include <gtest/gtest.h>

#include "integration/harness/harness.h"
#include "probe.h"

namespace nettest {

class NetTest : public ::testing::Test {
protected:
    NetTest() { WriteProbeAssets(assets); }

    // A probe instance spawned on the server, owned by `owner`.
    platform::NetworkObject& SpawnProbe(Peer& server, uint64_t owner = 0,
                                        const char* templ = "templates/probe.json") {
        auto& g = server->Instantiate(templ);
        auto* o = g.GetComponent<platform::NetworkObject>();
        o->SpawnWithOwnership(owner);
        return *o;
    }
    static NetProbe* ProbeOf(Peer& peer, uint64_t id) { return peer.Find<NetProbe>(id); }

    TempAssets assets;
};

}  // namespace nettest
