#pragma once
// A networked test component with a variable of each kind, RPCs of each direction, and a record of
// everything that happened to it on its peer. Templates and a scene that use it: WriteProbeAssets.
#include <string>
#include <vector>

#include "common/team.h"
#include "integration/harness/temp_assets.h"
#include "platform/core/registry.h"
#include "platform/net/network_behaviour.h"
#include "platform/net/network_variable.h"
#include "platform/net/rpc.h"

namespace nettest {

enum class Colour : int32_t { Red = 0, Green = 1, Blue = 2 };

class NetProbe : public platform::NetworkBehaviour {
public:
    using Vec2 = common::Vec2;
    using Vec3 = common::Vec3;
    using Read = platform::NetworkVariableReadPermission;
    using Write = platform::NetworkVariableWritePermission;

    // Variable indices 0..7, in this order.
    platform::NetworkVariable<int32_t> score{this, 0};
    platform::NetworkVariable<float> health{this, 100.0f};
    platform::NetworkVariable<common::Team> team{this, common::Team::None};
    platform::NetworkVariable<Vec2> aim{this, {}};
    platform::NetworkVariable<bool> flag{this, false};
    platform::NetworkVariable<std::u16string> nickname{this, u""};
    platform::NetworkVariable<std::string> ownerNote{this, "", Read::Everyone, Write::Owner};
    platform::NetworkVariable<int32_t> ownerSecret{this, 0, Read::Owner, Write::Server};

    // RPC indices 0..4, in this order.
    platform::ServerRpc<Vec2, Vec2, float> FireServerRpc{this, "FireServerRpc", &NetProbe::OnFire};
    platform::ServerRpc<std::string> OpenServerRpc{this, "OpenServerRpc", &NetProbe::OnOpen,
                                                   platform::RequireOwnership::No};
    platform::ServerRpc<Colour, double, Vec3, bool, int64_t> MixServerRpc{this, "MixServerRpc",
                                                                          &NetProbe::OnMix};
    platform::ClientRpc<std::string, int32_t> NoticeClientRpc{this, "NoticeClientRpc", &NetProbe::OnNotice};
    platform::ClientRpc<> PingClientRpc{this, "PingClientRpc", &NetProbe::OnPing};

    // Tuning: a client's copy calls OpenServerRpc from OnNetworkSpawn.
    bool callOnSpawn = false;
    std::vector<std::string> events;
    int spawns = 0, despawns = 0;
    int scoreAtSpawn = -1;

    void Awake() override;
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    int Count(const std::string& prefix) const;
    static void Describe(platform::TypeBuilder<NetProbe>& t) {
        t.Field("callOnSpawn", &NetProbe::callOnSpawn);
    }

private:
    void OnFire(Vec2 position, Vec2 direction, float time, const platform::ServerRpcParams& p);
    void OnOpen(const std::string& text, const platform::ServerRpcParams& p);
    void OnMix(Colour c, double d, Vec3 v, bool b, int64_t i);
    void OnNotice(const std::string& text, int32_t n);
    void OnPing();
    void OnScore(int32_t old, int32_t now);
    void OnNote(std::string old, std::string now);
};

// templates/probe.json (a probe with a probe on a child), templates/record.json (kept when its
// owner leaves), scenes/net.json (two scene-placed probes).
void WriteProbeAssets(TempAssets& assets);

}  // namespace nettest

template <>
struct platform::NetEnumRange<nettest::Colour> {
    static bool Valid(int64_t v) { return v >= 0 && v <= 2; }
};
