#include "platform/net/network_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/physics/physics_scene.h"
#include "platform/physics/rigidbody2d.h"

namespace platform {

VELKOR_COMPONENT(NetworkTransform);

namespace {

// A sample's header; the rarer parts' flags are in a second byte that follows only when one is set.
constexpr uint8_t kHasPosition = 1 << 2, kHasRotation = 1 << 3, kDelta = 1 << 4, kStampDelta = 1 << 5,
                  kFloatPosition = 1 << 6, kMore = 1 << 7;
constexpr uint8_t kTeleport = 1 << 0, kHasScale = 1 << 1, kHasZ = 1 << 2;
constexpr uint8_t kMoreMask = kTeleport | kHasScale | kHasZ;
// Spawn state: which parts of the pose follow (the rest is what the spawn message set).
constexpr uint8_t kSpawnPose = 1, kSpawnScale = 2;
// Samples repeat this many ticks after a part stops changing, so a lost last packet does not leave
// receivers short of the final pose.
constexpr int kSettleTicks = 3;
constexpr double kQuantLimit = 1 << 30;
// An owner's moves: its clock readings may run up to a tenth slow while its estimate slews, and
// a pose travels rounded; the budgets hold this much time (and slack) so a burst after a gap passes.
constexpr double kSpeedTolerance = 1.3;
constexpr double kMoveSlack = 0.3;
constexpr double kCreditCap = 0.5;
// A correction not followed by then is sent again (it travels unreliably, like every pose), and
// refused samples the owner sent that long after one count as new refusals.
constexpr double kCorrectionRetry = 0.5;
constexpr double kObeyTime = 1.0;

float AngleDelta(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

template <typename T>
bool SameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool Differs(common::Vec3 a, common::Vec3 b, float threshold) {
    return std::fabs(a.x - b.x) > threshold || std::fabs(a.y - b.y) > threshold ||
           std::fabs(a.z - b.z) > threshold;
}

}  // namespace

void NetworkTransform::Describe(TypeBuilder<NetworkTransform>& t) {
    t.Field("authority", &NetworkTransform::authority)
        .Field("tickRate", &NetworkTransform::tickRate)
        .Field("positionThreshold", &NetworkTransform::positionThreshold)
        .Field("rotationThreshold", &NetworkTransform::rotationThreshold)
        .Field("scaleThreshold", &NetworkTransform::scaleThreshold)
        .Field("syncScale", &NetworkTransform::syncScale)
        .Field("positionPrecision", &NetworkTransform::positionPrecision)
        .Field("ownerTopSpeed", &NetworkTransform::ownerTopSpeed)
        .Field("ownerBlockingMask", &NetworkTransform::ownerBlockingMask);
}

bool NetworkTransform::HasAuthority() const {
    // Asked for every object every frame: the network object is looked up once.
    const NetworkObject* o = networkObject();
    if (!o || !o->IsSpawned()) return false;
    return authority == Authority::Owner ? o->IsOwner() : IsServer();
}

NetworkTransform::Pose NetworkTransform::Current() const {
    const Transform& t = transform();
    return {t.localPosition(), t.localRotation(), t.localScale()};
}

void NetworkTransform::Apply(const Sample& s) {
    // Most frames put an object where it already is (at rest, or between samples of a still part):
    // a set of the same value would still count as a move for the physics.
    Transform& t = transform();
    if (s.hasPosition && !SameBits(t.localPosition(), s.pose.position)) t.SetLocalPosition(s.pose.position);
    if (s.hasRotation && !SameBits(t.localRotation(), s.pose.rotation)) t.SetLocalRotation(s.pose.rotation);
    if (s.hasScale && syncScale && !SameBits(t.localScale(), s.pose.scale)) t.SetLocalScale(s.pose.scale);
}

void NetworkTransform::Teleport(common::Vec3 position, float rotation) {
    Teleport(position, rotation, transform().localScale());
}

void NetworkTransform::Teleport(common::Vec3 position, float rotation, common::Vec3 scale) {
    const bool serverMovesOwner = IsSpawned() && IsServer() && authority == Authority::Owner && !IsOwner();
    if (IsSpawned() && !HasAuthority() && !serverMovesOwner) {
        World::Scope s(world());
        LogWarning("{}: only the authority can teleport it", gameObject().name);
        return;
    }
    Transform& t = transform();
    if (!SameBits(t.localPosition().z, position.z)) zMoved_ = true;
    t.SetLocalPosition(position);
    t.SetLocalRotation(rotation);
    t.SetLocalScale(scale);
    if (serverMovesOwner) {
        if (Rigidbody2D* body = GetComponent<Rigidbody2D>()) body->SetPosition(WorldPoint(position));
        // The others snap to it now; the owner goes there when the correction arrives.
        Sample moved;
        moved.stamp = networkManager().ServerTime();
        moved.hasPosition = moved.hasRotation = moved.teleport = true;
        moved.hasScale = syncScale;
        moved.sendZ = zMoved_;
        moved.pose = Current();
        if (!relay_.empty() && moved.stamp <= relay_.back().stamp) moved.stamp = relay_.back().stamp + 1e-4;
        relay_.push_back(moved);
        StartCorrection();
        return;
    }
    teleportPending_ = true;
}

void NetworkTransform::SentWhole(uint64_t clientId) const {
    ClientView& view = views_[clientId];
    view = {};
    view.known = true;
    view.lastSent = WorldPoint(Current().position);
}

common::Vec2 NetworkTransform::WorldPoint(common::Vec3 local) const {
    const Transform* parent = transform().parent();
    return parent ? parent->TransformPoint(local.xy()) : local.xy();
}

void NetworkTransform::OnNetworkSpawn() {
    lastSent_ = Current();
    lastSentZ_ = lastSent_.position.z;
    zSettle_ = 0;
    zMoved_ = false;
    received_ = {};
    // The spawn pose counts as sent now, so a first move after a pause starts from rest.
    lastTick_ = sentTick_ =
        static_cast<int64_t>(std::floor(networkManager().LocalTime() * (tickRate > 0 ? tickRate : 30)));
    relay_.clear();
    // The owner's first move is judged from the spawn pose, with the budget full.
    checkStamp_ = networkManager().ServerTime();
    credit_ = kCreditCap;
    distance_ = DistanceCap();
    creditAt_ = networkManager().LocalTime();
    awaitingAck_ = correctionDue_ = false;
    correctionStamp_ = -1e300;
    networkManager().TransformSpawned(*this);
    AuthorityChanged();
}

void NetworkTransform::OnNetworkDespawn() {
    buffer_.clear();
    hasPrevious_ = false;
    if (Rigidbody2D* body = GetComponent<Rigidbody2D>(); body && bodyType_) body->SetBodyType(*bodyType_);
    bodyType_.reset();
    relay_.clear();
    views_.clear();
    networkManager().TransformDespawned(*this);
}

void NetworkTransform::OnGainedOwnership() {
    AuthorityChanged();
}
void NetworkTransform::OnLostOwnership() {
    AuthorityChanged();
}

void NetworkTransform::AuthorityChanged() {
    const bool authority = HasAuthority();
    if (authority) {
        buffer_.clear();
        hasPrevious_ = false;
        lastSent_ = Current();
    }
    // Poses come from the network here: the body must not be pushed around by the simulation.
    if (Rigidbody2D* body = GetComponent<Rigidbody2D>()) {
        if (!authority && IsSpawned() && !bodyType_) {
            bodyType_ = body->bodyType();
            body->SetVelocity({});
            body->SetAngularVelocity(0);
            body->SetBodyType(RigidbodyType2D::Kinematic);
        } else if (authority && bodyType_) {
            body->SetBodyType(*bodyType_);
            bodyType_.reset();
        }
    }
}

void NetworkTransform::WriteSpawnData(NetWriter& w) const {
    const Pose p = Current();
    const Transform& t = transform();
    // On the network object's own unparented root the spawn already carries this pose exactly.
    const bool inSpawn = networkObject() && &gameObject() == &networkObject()->gameObject() && !t.parent() &&
                         t.position() == p.position && t.rotation() == p.rotation;
    uint8_t flags = 0;
    if (!inSpawn) flags |= kSpawnPose;
    if (!inSpawn && syncScale) flags |= kSpawnScale;
    w.F64(networkManager().ServerTime());
    w.U8(flags);
    if (flags & kSpawnPose) {
        NetCodec<common::Vec3>::Write(w, p.position);
        w.F32(p.rotation);
    }
    if (flags & kSpawnScale) NetCodec<common::Vec3>::Write(w, p.scale);
}

bool NetworkTransform::ReadSpawnData(NetReader& r) {
    Sample s;
    s.stamp = r.FiniteF64();
    const uint8_t flags = r.U8();
    if (r.ok() && (flags & ~(kSpawnPose | kSpawnScale))) return r.Fail("unknown spawn pose flags");
    // What did not travel is what the spawn itself set.
    s.pose = Current();
    NetLimits none;
    if (flags & kSpawnPose) {
        NetCodec<common::Vec3>::Read(r, s.pose.position, none);
        s.pose.rotation = r.FiniteF32();
    }
    if (flags & kSpawnScale) NetCodec<common::Vec3>::Read(r, s.pose.scale, none);
    if (r.failed()) return false;
    s.hasPosition = s.hasRotation = true;
    s.hasScale = syncScale;
    s.teleport = true;
    buffer_.clear();
    hasPrevious_ = false;
    Apply(s);
    buffer_.push_back(s);
    return true;
}

// ---------------------------------------------------------------- authority side

bool NetworkTransform::Due(double localNow) {
    const double rate = tickRate > 0 ? tickRate : 30;
    const auto tick = static_cast<int64_t>(std::floor(localNow * rate));
    if (tick == lastTick_) return false;
    lastTick_ = tick;
    return true;
}

int NetworkTransform::NextSamples(double stamp, Sample out[2]) {
    const Pose p = Current();
    Sample& s = out[0];
    s = {};
    s.stamp = stamp;
    s.pose = p;
    if (teleportPending_) {
        s.hasPosition = s.hasRotation = true;
        s.hasScale = syncScale;
        s.teleport = true;
        teleportPending_ = false;
        positionSettle_ = rotationSettle_ = scaleSettle_ = zSettle_ = kSettleTicks;
        if (!SameBits(p.position.z, lastSentZ_)) zMoved_ = true;
        s.sendZ = zMoved_;
        lastSent_ = p;
        lastSentZ_ = p.position.z;
        sentTick_ = lastTick_;
        return 1;
    }
    if (Differs(p.position, lastSent_.position, positionThreshold)) positionSettle_ = kSettleTicks + 1;
    if (std::fabs(AngleDelta(lastSent_.rotation, p.rotation)) > rotationThreshold)
        rotationSettle_ = kSettleTicks + 1;
    if (syncScale && Differs(p.scale, lastSent_.scale, scaleThreshold)) scaleSettle_ = kSettleTicks + 1;
    // Receivers keep the z they have: it travels only while it changes (and as often after).
    if (!SameBits(p.position.z, lastSentZ_)) {
        zSettle_ = kSettleTicks + 1;
        zMoved_ = true;
    }
    s.hasPosition = positionSettle_ > 0 || zSettle_ > 0;
    s.hasZ = s.sendZ = zSettle_ > 0;
    if (zSettle_ > 0) --zSettle_;
    s.hasRotation = rotationSettle_ > 0;
    s.hasScale = scaleSettle_ > 0;
    if (positionSettle_ > 0) --positionSettle_;
    if (rotationSettle_ > 0) --rotationSettle_;
    if (scaleSettle_ > 0) --scaleSettle_;
    if (!s.hasPosition && !s.hasRotation && !s.hasScale) return 0;
    int n = 1;
    if (sentTick_ >= 0 && lastTick_ - sentTick_ > 1) {
        Sample rest;
        rest.stamp = stamp - 1.0 / (tickRate > 0 ? tickRate : 30);
        rest.pose = lastSent_;
        rest.hasPosition = rest.hasRotation = true;
        rest.hasScale = syncScale;
        out[1] = s;
        out[0] = rest;
        n = 2;
    }
    Sample& moved = out[n - 1];
    if (moved.hasPosition) lastSent_.position = p.position;
    if (moved.hasZ) lastSentZ_ = p.position.z;
    if (moved.hasRotation) lastSent_.rotation = p.rotation;
    if (moved.hasScale) lastSent_.scale = p.scale;
    sentTick_ = lastTick_;
    return n;
}

void NetworkTransform::CarriedLog::Add(uint32_t number, const WirePose& pose) {
    // Two samples of one transform in one message (a rest pose, then the move): the last counts.
    if (count > 0 && entries[(count - 1) % kSize].number == number) {
        entries[(count - 1) % kSize].pose = pose;
        return;
    }
    entries[count % kSize] = {number, pose};
    ++count;
}

const NetworkTransform::WirePose* NetworkTransform::CarriedLog::Find(uint32_t number) const {
    for (size_t i = count > kSize ? count - kSize : 0; i < count; ++i)
        if (entries[i % kSize].number == number) return &entries[i % kSize].pose;
    return nullptr;
}

namespace {

int64_t ZigZagLength(int64_t v) {
    uint64_t z = (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
    int64_t n = 1;
    for (; z >= 0x80; z >>= 7) ++n;
    return n;
}

// The shorter way round from one wire rotation to another.
int64_t TurnDelta(uint16_t from, uint16_t to) {
    return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

}  // namespace

void NetworkTransform::WriteSample(NetWriter& w, const Sample& s, double base, const WirePose* baseline,
                                   WirePose* sent, bool* usedDelta) const {
    uint8_t header = behaviourIndex() < 3 ? static_cast<uint8_t>(behaviourIndex()) : 3;
    uint8_t more = 0;
    if (s.hasPosition) header |= kHasPosition;
    if (s.hasRotation) header |= kHasRotation;
    if (s.hasScale) more |= kHasScale;
    if (s.teleport) more |= kTeleport;
    const auto delta = static_cast<int64_t>(std::llround((s.stamp - base) * 1000.0));
    if (delta != 0) header |= kStampDelta;
    // Off the plane or out of range a position travels as floats, exactly; on the plane in steps.
    const double q = positionPrecision > 0 ? positionPrecision : 1.0 / 128;
    const double qx = std::round(s.pose.position.x / q), qy = std::round(s.pose.position.y / q);
    const bool floats = s.pose.position.z != 0 || std::fabs(qx) > kQuantLimit || std::fabs(qy) > kQuantLimit;
    if (s.hasPosition && floats) header |= kFloatPosition;
    if (s.hasPosition && (floats ? s.hasZ : s.sendZ)) more |= kHasZ;
    WirePose now;
    if (s.hasPosition && !floats) {
        now.hasSteps = true;
        now.x = static_cast<int64_t>(qx);
        now.y = static_cast<int64_t>(qy);
    }
    if (s.hasRotation) {
        float r = std::fmod(s.pose.rotation, 360.0f);
        if (r < 0) r += 360;
        now.hasRotation = true;
        now.rotation = static_cast<uint16_t>(std::lround(r / 360.0f * 65536.0f) & 0xFFFF);
    }
    // A delta needs the baseline to hold every part that goes as one; it goes where it is shorter.
    bool useDelta = false;
    if (baseline && (!s.hasPosition || (now.hasSteps && baseline->hasSteps)) &&
        (!s.hasRotation || baseline->hasRotation) && (s.hasPosition || s.hasRotation)) {
        int64_t whole = 0, diff = 0;
        if (now.hasSteps) {
            whole += ZigZagLength(now.x) + ZigZagLength(now.y);
            diff += ZigZagLength(now.x - baseline->x) + ZigZagLength(now.y - baseline->y);
        }
        if (now.hasRotation) {
            whole += 2;
            diff += ZigZagLength(TurnDelta(baseline->rotation, now.rotation));
        }
        useDelta = diff < whole;
    }
    if (useDelta) header |= kDelta;
    if (more) header |= kMore;
    w.U8(header);
    if ((header & 3) == 3) w.VarU(behaviourIndex());
    if (more) w.U8(more);
    if (delta != 0) w.VarS(delta);
    if (s.hasPosition) {
        if (floats) {
            w.F32(s.pose.position.x);
            w.F32(s.pose.position.y);
        } else if (useDelta) {
            w.VarS(now.x - baseline->x);
            w.VarS(now.y - baseline->y);
        } else {
            w.VarS(now.x);
            w.VarS(now.y);
        }
        if (more & kHasZ) w.F32(s.pose.position.z);
    }
    if (s.hasRotation) {
        if (useDelta)
            w.VarS(TurnDelta(baseline->rotation, now.rotation));
        else
            w.U16(now.rotation);
    }
    if (s.hasScale) NetCodec<common::Vec3>::Write(w, s.pose.scale);
    if (sent) *sent = now;
    if (usedDelta) *usedDelta = useDelta;
}

bool NetworkTransform::ReadSample(NetReader& r, uint8_t header, const NetworkTransform* nt, double base,
                                  Sample& out, uint32_t baseline, bool hasBaseline, WirePose* got) {
    out = {};
    const uint8_t more = header & kMore ? r.U8() : 0;
    if (r.ok() && (more & ~kMoreMask)) return r.Fail("unknown pose flags");
    out.hasPosition = header & kHasPosition;
    out.hasRotation = header & kHasRotation;
    out.hasScale = more & kHasScale;
    out.teleport = more & kTeleport;
    const bool isDelta = header & kDelta, floats = header & kFloatPosition;
    if (floats && !out.hasPosition) return r.Fail("a float position without a position");
    if ((more & kHasZ) && !out.hasPosition) return r.Fail("a z without a position");
    if (isDelta && (!hasBaseline || floats || (!out.hasPosition && !out.hasRotation)))
        return r.Fail("a delta with nothing to take it against");
    out.stamp = base;
    if (header & kStampDelta) {
        int64_t d = r.VarS();
        if (d < -3600000 || d > 3600000) return r.Fail("stamp out of range");
        out.stamp = base + static_cast<double>(d) / 1000.0;
    }
    // Baseline parts this peer does not hold still have their bytes read, so the rest stays in step.
    const WirePose* against = isDelta && nt ? nt->received_.Find(baseline) : nullptr;
    WirePose now;
    if (out.hasPosition) {
        if (floats) {
            out.pose.position.x = r.FiniteF32();
            out.pose.position.y = r.FiniteF32();
        } else {
            int64_t x = r.VarS(), y = r.VarS();
            if (isDelta) {
                if (against && against->hasSteps) {
                    x += against->x;
                    y += against->y;
                } else {
                    out.unresolved = true;
                }
            }
            if (std::llabs(x) > static_cast<int64_t>(kQuantLimit) ||
                std::llabs(y) > static_cast<int64_t>(kQuantLimit))
                return r.Fail("position out of range");
            const double q = nt && nt->positionPrecision > 0 ? nt->positionPrecision : 1.0 / 128;
            out.pose.position = {static_cast<float>(x * q), static_cast<float>(y * q), 0};
            now.hasSteps = true;
            now.x = x;
            now.y = y;
        }
        out.hasZ = out.sendZ = more & kHasZ;
        if (out.hasZ) out.pose.position.z = r.FiniteF32();
    }
    if (out.hasRotation) {
        uint16_t turn = 0;
        if (isDelta) {
            const int64_t d = r.VarS();
            if (d < -32768 || d > 32767) return r.Fail("rotation out of range");
            if (against && against->hasRotation)
                turn = static_cast<uint16_t>(against->rotation + static_cast<uint16_t>(d));
            else
                out.unresolved = true;
        } else {
            turn = r.U16();
        }
        out.pose.rotation = static_cast<float>(turn * (360.0 / 65536.0));
        now.hasRotation = true;
        now.rotation = turn;
    }
    if (out.hasScale) NetCodec<common::Vec3>::Read(r, out.pose.scale, NetLimits{});
    if (got) *got = now;
    return r.ok();
}

// ---------------------------------------------------------------- receivers

void NetworkTransform::Receive(Sample s, double drawnTime) {
    if (s.teleport && !buffer_.empty() && buffer_.back().stamp <= drawnTime &&
        s.stamp > buffer_.back().stamp) {
        // Nothing is left to play before it: interpolating from where it was last seen would slide
        // it across the map.
        buffer_.clear();
        hasPrevious_ = false;
    }
    const Sample* newest = buffer_.empty() ? nullptr : &buffer_.back();
    if (newest && s.stamp <= newest->stamp) return;  // older than what we have: never move backwards
    // Fill in the parts that did not travel.
    const Pose base = newest ? newest->pose : Current();
    if (!s.hasPosition)
        s.pose.position = base.position;
    else if (!s.hasZ)
        s.pose.position.z = base.position.z;
    if (!s.hasRotation) s.pose.rotation = base.rotation;
    if (!s.hasScale) s.pose.scale = base.scale;
    s.hasPosition = s.hasRotation = true;
    s.hasScale = syncScale;
    buffer_.push_back(s);
}

void NetworkTransform::ApplyAt(double time) {
    if (buffer_.empty()) return;
    while (buffer_.size() >= 2 && buffer_[1].stamp <= time) {
        previous_ = buffer_.front();
        hasPrevious_ = true;
        buffer_.pop_front();
    }
    const Sample& a = buffer_[0];
    auto lerp = [](float x, float y, double t) { return static_cast<float>(x + (y - x) * t); };
    auto mix = [&](const Sample& from, const Sample& to, double t) {
        Sample m = from;
        m.pose.position = {lerp(from.pose.position.x, to.pose.position.x, t),
                           lerp(from.pose.position.y, to.pose.position.y, t),
                           lerp(from.pose.position.z, to.pose.position.z, t)};
        m.pose.rotation =
            static_cast<float>(from.pose.rotation + AngleDelta(from.pose.rotation, to.pose.rotation) * t);
        m.pose.scale = {lerp(from.pose.scale.x, to.pose.scale.x, t),
                        lerp(from.pose.scale.y, to.pose.scale.y, t),
                        lerp(from.pose.scale.z, to.pose.scale.z, t)};
        return m;
    };
    if (time <= a.stamp) {
        Apply(a);
        return;
    }
    if (buffer_.size() == 1) {
        // The next sample is late or lost: carry on the last motion for a little while rather than
        // stopping and jumping when it comes.
        const double interval = 1.0 / (tickRate > 0 ? tickRate : 30);
        const double span = a.stamp - previous_.stamp;
        if (hasPrevious_ && !a.teleport && span > 0 && span <= 3 * interval)
            Apply(mix(previous_, a, 1.0 + std::min(time - a.stamp, 3 * interval) / span));
        else
            Apply(a);
        return;
    }
    const Sample& b = buffer_[1];
    Apply(b.teleport ? a : mix(a, b, (time - a.stamp) / (b.stamp - a.stamp)));
}

NetworkTransform::Sample NetworkTransform::Completed(const Sample& s) const {
    // What a sample leaves out stays as it is now.
    Sample full = s;
    const Pose now = Current();
    if (!full.hasPosition)
        full.pose.position = now.position;
    else if (!full.hasZ)
        full.pose.position.z = now.position.z;
    if (!full.hasRotation) full.pose.rotation = now.rotation;
    if (!full.hasScale) full.pose.scale = now.scale;
    return full;
}

NetworkTransform::OwnerSample NetworkTransform::ApplyOwnerSample(const Sample& s, double ownerStamp) {
    if (ownerStamp <= lastOwnerStamp_) return OwnerSample::Ignored;
    const Sample full = Completed(s);
    if (!UsablePose(full)) return OwnerSample::Unusable;
    if (full.hasPosition) {
        const OwnerSample judged = CheckOwnerMove(WorldPoint(full.pose.position), ownerStamp);
        if (judged != OwnerSample::Applied) {
            // While a correction is on its way the owner's older samples fail too: they count once
            // the owner has had long enough to obey.
            if (awaitingAck_ && ownerStamp < correctionServerTime_ + kObeyTime) return OwnerSample::Ignored;
            StartCorrection();
            return judged;
        }
    }
    // A move from the corrected pose: the owner has it.
    awaitingAck_ = false;
    if (s.sendZ) zMoved_ = true;
    lastOwnerStamp_ = ownerStamp;
    Apply(full);
    Sample relayed = s;
    if (relayed.hasPosition) {
        relayed.pose.position = full.pose.position;
        relayed.hasZ = true;
    }
    if (!relay_.empty() && relayed.stamp <= relay_.back().stamp) relayed.stamp = relay_.back().stamp + 1e-4;
    relay_.push_back(relayed);
    if (relay_.size() > 16) relay_.erase(relay_.begin());
    return OwnerSample::Applied;
}

NetworkTransform::OwnerSample NetworkTransform::CheckOwnerMove(common::Vec2 to, double ownerStamp) {
    const common::Vec2 from = WorldPoint(Current().position);
    const double distance = (to - from).Length();
    // Two budgets. Time refills by the server's clock and is spent by the owner's readings, so a
    // client whose clock runs fast gains nothing and one whose packets bunch up spends what it saved.
    // Distance refills at top speed over the owner's readings and is spent by the moves, so only a
    // short burst may go faster (a reading taken late, rounding) and never for long.
    const double localNow = networkManager().LocalTime();
    credit_ = std::min(kCreditCap, credit_ + std::max(0.0, localNow - creditAt_));
    creditAt_ = localNow;
    const double dt = std::clamp(ownerStamp - checkStamp_, 0.0, credit_);
    const double fastest = ownerTopSpeed * kSpeedTolerance;
    const double budget = std::min(DistanceCap(), distance_ + fastest * dt);
    if (ownerTopSpeed > 0 && distance > budget) {
        refusedDistance_ = static_cast<float>(distance);
        refusedAllowed_ = static_cast<float>(budget);
        return OwnerSample::TooFast;
    }
    if (ownerBlockingMask.value != 0 && distance > 0 &&
        world().Get<PhysicsScene>().Linecast(from, to, ownerBlockingMask)) {
        refusedDistance_ = static_cast<float>(distance);
        refusedAllowed_ = 0;
        return OwnerSample::ThroughWall;
    }
    distance_ = budget - distance;
    credit_ -= dt;
    checkStamp_ = ownerStamp;
    return OwnerSample::Applied;
}

double NetworkTransform::DistanceCap() const {
    return ownerTopSpeed * kSpeedTolerance * kCreditCap + kMoveSlack + 2 * positionPrecision;
}

void NetworkTransform::StartCorrection() {
    awaitingAck_ = correctionDue_ = true;
    correctionServerTime_ = networkManager().ServerTime();
    // The owner's readings after the correction are judged from when it left.
    checkStamp_ = std::max(checkStamp_, networkManager().ServerTime() - 0.1);
}

bool NetworkTransform::CorrectionDue(double localNow) {
    if (!awaitingAck_) return false;
    if (!correctionDue_ && localNow - correctionSentAt_ < kCorrectionRetry) return false;
    correctionDue_ = false;
    correctionSentAt_ = localNow;
    return true;
}

void NetworkTransform::ApplyCorrection(const Sample& s) {
    if (s.stamp <= correctionStamp_) return;
    correctionStamp_ = s.stamp;
    const Sample full = Completed(s);
    Apply(full);
    if (Rigidbody2D* body = GetComponent<Rigidbody2D>()) {
        body->SetPosition(WorldPoint(full.pose.position));
        body->SetVelocity({});
    }
}

bool NetworkTransform::UsablePose(const Sample& s) {
    // The reader already refuses non-finite numbers; a pose far outside the world would still reach
    // the physics and every other client. The object keeps its last good pose and nothing is relayed.
    const Transform* parent = transform().parent();
    const common::Vec2 local = s.pose.position.xy();
    const common::Vec2 at = parent ? parent->TransformPoint(local) : local;
    const bool usable = s.pose.position.IsFinite() && std::isfinite(s.pose.rotation) &&
                        s.pose.scale.IsFinite() && world().Get<PhysicsScene>().InBounds(at);
    if (!usable) {
        const double now = world().realtimeSinceStartup();
        if (now - lastPoseWarning_ >= 1.0) {
            lastPoseWarning_ = now;
            World::Scope scope(world());
            LogWarning(
                "NetworkTransform on {}: owner {} sent an unusable pose (position ({}, {}), rotation {}); "
                "it keeps its last pose",
                gameObject().name, OwnerClientId(), at.x, at.y, s.pose.rotation);
        }
    }
    return usable;
}

}  // namespace platform
