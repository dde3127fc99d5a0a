/*
 * Turns what happens to a NetProbe into plain strings: each handler appends one formatted line to
 * events, so a test can check arguments, order and repeats by comparing strings. Awake hooks two
 * of the variables, while the spawn hooks and RPC handlers append on their own. Tests match whole
 * lines or prefixes, so the wording here is part of their expectations. WriteProbeAssets supplies
 * the templates and the scene that put probes into a world.
 */
#include "probe.h"

#include <fmt/format.h>

#include "platform/core/registry.h"

namespace nettest {

using namespace platform;

VELKOR_COMPONENT(NetProbe);

void NetProbe::Awake() {
    score.onValueChanged.Add(this, &NetProbe::OnScore);
    ownerNote.onValueChanged.Add(this, &NetProbe::OnNote);
}

void NetProbe::OnNetworkSpawn() {
    ++spawns;
    // Taken inside the hook, so a test can tell a value that came with the spawn from one that
    // arrived later as a change.
    scoreAtSpawn = score.Value();
    events.push_back("spawn");
    // A host is client and server at once, so the second test keeps its copy silent.
    if (callOnSpawn && IsClient() && !IsServer()) OpenServerRpc("hello from spawn");
}

void NetProbe::OnNetworkDespawn() {
    ++despawns;
    events.push_back("despawn");
}

int NetProbe::Count(const std::string& prefix) const {
    int n = 0;
    // Searching back from position 0 can match only at the start, so this is a prefix test adding
    // 0 or 1.
    for (auto& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
}

void NetProbe::OnFire(Vec2 p, Vec2 d, float t, const ServerRpcParams& params) {
    events.push_back(
        fmt::format("fire {},{} {},{} {} from {}", p.x, p.y, d.x, d.y, t, params.senderClientId));
}
void NetProbe::OnOpen(const std::string& text, const ServerRpcParams& params) {
    events.push_back(fmt::format("open {} from {}", text, params.senderClientId));
}
void NetProbe::OnMix(Colour c, double d, Vec3 v, bool b, int64_t i) {
    events.push_back(fmt::format("mix {} {} {},{},{} {} {}", static_cast<int>(c), d, v.x, v.y, v.z, b, i));
}
void NetProbe::OnNotice(const std::string& text, int32_t n) {
    events.push_back(fmt::format("notice {} {}", text, n));
}
void NetProbe::OnPing() {
    events.push_back("ping");
}
void NetProbe::OnScore(int32_t old, int32_t now) {
    events.push_back(fmt::format("score {}->{}", old, now));
}
void NetProbe::OnNote(std::string old, std::string now) {
    events.push_back(fmt::format("note {}->{}", old, now));
}

void WriteProbeAssets(TempAssets& assets) {
    assets.Write("templates/probe.json", R"({
      "name": "Probe",
      "components": [{"type": "NetworkObject"}, {"type": "NetProbe"}],
      "children": [{"name": "Arm", "components": [{"type": "NetProbe"}]}]
    })");
    assets.Write("templates/caller.json", R"({
      "name": "Caller", "components": [{"type": "NetworkObject"}, {"type": "NetProbe", "callOnSpawn": true}]
    })");
    assets.Write("templates/record.json", R"({
      "name": "Record",
      "components": [{"type": "NetworkObject", "dontDestroyWithOwner": true}, {"type": "NetProbe"}]
    })");
    assets.Write("scenes/net.json", R"({
      "name": "net",
      "objects": [
        {"name": "Plain"},
        {"name": "HelperA", "components": [{"type": "NetworkObject"}, {"type": "NetProbe"}]},
        {"name": "HelperB", "components": [{"type": "NetworkObject"}, {"type": "NetProbe"}]}
      ]
    })");
}

}  // namespace nettest
