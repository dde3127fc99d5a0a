#pragma once
// Replicates the pose of its object (a network object or a child of one): position, rotation and,
// when asked, scale. The authority (the owner for characters, the server for grenades, bodies and the
// bomb) sends the pose at `tickRate` when it changed beyond the thresholds, quantised; the server
// applies an owner's pose as it arrives and passes it on; every other peer keeps a short buffer and
// draws the pose at its reading of the server clock (NetworkManager::ServerTime), so what a client
// draws is what the server had at the time the client reports. Spawns and teleports snap. A rigid
// body on the same object is kinematic on every peer that is not the authority.
//
// An owner's poses are checked by the server before it takes them: a move faster than
// `ownerTopSpeed` allows over the owner's own clock readings (a distance budget, so late or bunched
// packets do not count against it), or one whose path crosses `ownerBlockingMask`, is refused; the
// object keeps its last good pose and the owner is sent that pose to snap back to (a correction).
// Until a sample moves on from that pose, the owner's samples from before it are dropped quietly.
#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/registry.h"
#include "platform/net/network_behaviour.h"
#include "platform/physics/physics_types.h"

namespace platform {

// A queue over one block that is reused, of at most `Capacity` items: past it the oldest goes.
template <typename T, size_t Capacity>
class RingQueue {
public:
    // Blocks are powers of two, so a slot is found with a mask.
    static_assert(Capacity >= 8 && (Capacity & (Capacity - 1)) == 0);
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const T& operator[](size_t i) const { return slots_[(head_ + i) & (slots_.size() - 1)]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }
    void clear() { head_ = size_ = 0; }
    void assign(size_t n, const T& v) {
        clear();
        for (size_t i = 0; i < n; ++i) push_back(v);
    }
    void push_back(const T& v) {
        if (size_ == slots_.size() && size_ < Capacity) {
            // Grow, unrolling the ring into the new block.
            std::vector<T> grown(std::min(Capacity, std::max<size_t>(8, 2 * size_)));
            for (size_t i = 0; i < size_; ++i) grown[i] = (*this)[i];
            slots_ = std::move(grown);
            head_ = 0;
        }
        if (size_ == slots_.size()) pop_front();
        slots_[(head_ + size_) & (slots_.size() - 1)] = v;
        ++size_;
    }
    void pop_front() {
        head_ = (head_ + 1) & (slots_.size() - 1);
        --size_;
    }

private:
    std::vector<T> slots_;
    size_t head_ = 0, size_ = 0;
};

class NetworkTransform : public NetworkBehaviour {
public:
    enum class Authority : int32_t { Owner = 0, Server = 1 };

    // Tuning.
    Authority authority = Authority::Server;
    // Samples per second (at most the network manager's tick rate on the server).
    float tickRate = 30;
    float positionThreshold = 0.001f;
    float rotationThreshold = 0.01f;
    float scaleThreshold = 0.001f;
    bool syncScale = false;
    // Positions travel as multiples of this (both ends read it from the same template).
    float positionPrecision = 1.0f / 128;
    // Server checks of an owner's poses: the fastest it may move (units per second; 0: unchecked)
    // and the layers its path may not cross (none: unchecked).
    float ownerTopSpeed = 0;
    LayerMask ownerBlockingMask{};

    // Whether this peer moves the object (and the others follow).
    bool HasAuthority() const;
    // Moves the object without interpolation on the other peers (authority only; the server may also
    // move an owner-driven one: the owner is corrected and the move is not counted as the owner's).
    void Teleport(common::Vec3 position, float rotation);
    void Teleport(common::Vec3 position, float rotation, common::Vec3 scale);
    // Receivers: samples held for interpolation.
    size_t bufferedSamples() const { return buffer_.size(); }

    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;
    void OnGainedOwnership() override;
    void OnLostOwnership() override;
    bool HasSpawnData() const override { return true; }
    void WriteSpawnData(NetWriter& w) const override;
    bool ReadSpawnData(NetReader& r) override;
    static void Describe(TypeBuilder<NetworkTransform>& t);

    struct Pose {
        common::Vec3 position;
        float rotation = 0;
        common::Vec3 scale = common::Vec3::One();
    };
    // One sample as it travels: only the parts that changed.
    struct Sample {
        double stamp = 0;
        bool hasPosition = false, hasRotation = false, hasScale = false, teleport = false;
        // Whether z is part of the sample; without it receivers keep theirs.
        bool hasZ = true;
        // A position in steps (on the plane) carries its z only with this: the z changed, or has
        // left the plane since the spawn, so a receiver's may be another.
        bool sendZ = false;
        // Read: a delta whose baseline this peer does not hold (its object came after it); unusable.
        bool unresolved = false;
        Pose pose;
    };
    // The pose parts as they travel, what a delta is taken against: the position in steps of
    // `positionPrecision` (when it went so) and the rotation in 1/65536 of a turn.
    struct WirePose {
        bool hasSteps = false, hasRotation = false;
        int64_t x = 0, y = 0;
        uint16_t rotation = 0;
    };
    // What one transforms message carried for this transform, by the message's number.
    struct Carried {
        uint32_t number = 0;
        WirePose pose;
    };
    // The last few messages' worth, oldest first; enough for any baseline a sender may pick.
    struct CarriedLog {
        static constexpr size_t kSize = 8;
        std::array<Carried, kSize> entries{};
        size_t count = 0;
        void Add(uint32_t number, const WirePose& pose);
        const WirePose* Find(uint32_t number) const;
    };

private:
    friend class NetworkManager;
    Pose Current() const;
    void Apply(const Sample& s);
    // Authority: whether a tick is due (`localNow` schedules them), and the samples to send for it:
    // none when nothing changed; two when it starts moving after a pause (the rest pose one tick
    // earlier first, so receivers do not slide across the pause).
    bool Due(double localNow);
    int NextSamples(double stamp, Sample out[2]);
    // Receivers. `drawnTime` is the server time drawn now: a teleport arriving with nothing ahead of
    // it (an object this client did not receive for a while) starts the buffer afresh, drawn at once.
    void Receive(Sample s, double drawnTime);
    void ApplyAt(double time);
    // Server: an owner's sample, applied now and kept to pass on, unless it is refused.
    enum class OwnerSample { Applied, Ignored, Unusable, TooFast, ThroughWall };
    OwnerSample ApplyOwnerSample(const Sample& s, double ownerStamp);
    Sample Completed(const Sample& s) const;
    // Server: the move from the last good pose to `to` at the owner's reading `ownerStamp`.
    OwnerSample CheckOwnerMove(common::Vec2 to, double ownerStamp);
    // Server: keep the pose the object has and tell the owner to go back to it.
    void StartCorrection();
    // Server: a correction due now (the first, or one not followed for a while).
    bool CorrectionDue(double localNow);
    double DistanceCap() const;
    // Owner: the server's pose to go back to.
    void ApplyCorrection(const Sample& s);
    common::Vec2 WorldPoint(common::Vec3 local) const;
    // Server: finite, and inside the world's bounds where it would put the object.
    bool UsablePose(const Sample& s);
    // Writes a sample, as a delta against `baseline` where that is shorter (`usedDelta` tells), and
    // gives what travelled in `sent`.
    void WriteSample(NetWriter& w, const Sample& s, double base, const WirePose* baseline = nullptr,
                     WirePose* sent = nullptr, bool* usedDelta = nullptr) const;
    // Reads one sample's fields (`header` and the behaviour index already read); `nt` (may be null) gives the
    // precision and, for a delta, the baseline message `baseline` (0: none in this message). `got` receives
    // the parts as they travelled, resolved.
    static bool ReadSample(NetReader& r, uint8_t header, const NetworkTransform* nt, double base, Sample& out,
                           uint32_t baseline = 0, bool hasBaseline = false, WirePose* got = nullptr);
    // Receivers: what each recent transforms message carried for this transform.
    CarriedLog received_;
    void AuthorityChanged();

    // The rigid body's own type, given back when this peer becomes the authority again.
    std::optional<RigidbodyType2D> bodyType_;
    // The receive buffer: samples come and go at the tick rate on every object a client draws.
    RingQueue<Sample, 64> buffer_;
    // The sample before buffer_[0], kept for extrapolating over a late or lost one.
    Sample previous_;
    bool hasPrevious_ = false;
    std::vector<Sample> relay_;
    // Server, with an interest rule: per client, whether it is not receiving this object now and
    // where it last had it.
    struct ClientView {
        bool hidden = false, known = false;
        // Ticks the pose still goes out whole as a teleport after it came back (one may be lost).
        int fresh = 0;
        common::Vec2 lastSent;
        // What the recent messages to this client carried: its baselines once acknowledged.
        CarriedLog sent;
    };
    mutable std::map<uint64_t, ClientView> views_;
    // Server: the client was sent the whole pose as it is now (a spawn).
    void SentWhole(uint64_t clientId) const;
    Pose lastSent_;
    bool teleportPending_ = false;
    int positionSettle_ = 0, rotationSettle_ = 0, scaleSettle_ = 0, zSettle_ = 0;
    float lastSentZ_ = 0;
    bool zMoved_ = false;
    int64_t lastTick_ = -1, sentTick_ = -1;
    double lastOwnerStamp_ = -1e300;
    double lastPoseWarning_ = -1e300;
    // Server, owner's moves: the owner's reading at the last good pose, the time budget (seconds,
    // refilled by the server clock), the distance budget (units), a correction in flight.
    double checkStamp_ = 0, credit_ = 0, creditAt_ = 0, distance_ = 0;
    bool awaitingAck_ = false, correctionDue_ = false;
    double correctionSentAt_ = -1e300, correctionServerTime_ = -1e300;
    // Owner: the newest correction taken.
    double correctionStamp_ = -1e300;
    // Server: how far the last refused move went and how far it might have gone; for the log.
    float refusedDistance_ = 0, refusedAllowed_ = 0;
};

}  // namespace platform
