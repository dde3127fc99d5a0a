#pragma once
// Server-side lag compensation: a short position history of the tracked objects (every character),
// and a rewind to where they were when an attacking client acted, so its hit test is judged against
// what it drew. LagCompensationObject registers its object with the scene's facility.
#include <functional>
#include <vector>

#include "common/vec.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"
#include "platform/net/network_behaviour.h"

namespace platform {
class Transform;
}

namespace character {

// Clock readings travel as floats (`fireTime`, `clientTime`). Sent as the server clock modulo this
// period, a float keeps a quarter of a millisecond however long the server has run; the receiver
// unwraps a reading to the instant nearest its own clock, so readings up to half a period old are
// exact.
inline constexpr double kWireTimePeriod = 2048.0;
float ToWireTime(double serverTime);
double FromWireTime(float wireTime, double now);
// The signed difference later − earlier of two wire readings (shortest way round the period).
double WireTimeDifference(float later, float earlier);

class LagCompensation : public platform::NetworkBehaviour {
public:
    // The scene's facility on this peer; set when its object is spawned.
    static LagCompensation* Instance();

    // The longest history kept, in fixed steps (at most the next whole number at or above it).
    float maxLagUpdate = 18;

    void AddLagCompensationTransform(platform::Transform& trans);
    void RemoveLagCompensationTransform(platform::Transform& trans);
    void ClearPositionData(platform::Transform& trans);

    // Moves every tracked object to where it was at `clientTime` (the attacker's reading of the
    // server clock, as ToWireTime sends it), runs `action`, and puts every one back exactly where it was.
    void RunInBacktrack(const std::function<void()>& action, float clientTime);

    // For tests and diagnostics: whether a transform is tracked, and its history (oldest first).
    bool IsTracked(const platform::Transform& trans) const;
    std::vector<common::Vec3> PositionData(const platform::Transform& trans) const;
    size_t trackedCount() const { return _lagCompensationTransforms.size(); }

    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    void FixedUpdate() override;
    static void Describe(platform::TypeBuilder<LagCompensation>& t);

private:
    struct Tracked {
        platform::Transform* transform;
        // The transform lives as long as its object; this turns null when the object is destroyed.
        platform::Ref<platform::GameObject> object;
        std::vector<common::Vec3> positions;
    };
    Tracked* Find(const platform::Transform& trans);
    const Tracked* Find(const platform::Transform& trans) const;
    void DropDestroyed();
    size_t HistoryBound();

    // Registration order, each with its history (the list and the map of the original are one here).
    std::vector<Tracked> _lagCompensationTransforms;
    bool warnedBound_ = false;
};

class LagCompensationObject : public platform::NetworkBehaviour {
public:
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    static void Describe(platform::TypeBuilder<LagCompensationObject>& t);

private:
    platform::Ref<LagCompensation> _lagCompensation;
};

}  // namespace character
