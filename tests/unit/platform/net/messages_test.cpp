// Every wire message: what is written is what is measured and what reads back, a cut-short body
// never reads, and the bytes stay those peers of this protocol version expect.
#include "platform/net/messages.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform;
using namespace platform::wire;

namespace {

struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    size_t measured;
    // Reads `bytes` into a fresh message and writes that again.
    std::function<bool(std::span<const uint8_t>, std::vector<uint8_t>&)> reread;
};

template <typename M>
Case Make(std::string name, const M& m) {
    return {std::move(name), Body(m), Measure(m), [](std::span<const uint8_t> in, std::vector<uint8_t>& out) {
                M back;
                NetReader r(in);
                if (!Read(r, back)) return false;
                out = Body(back);
                return r.atEnd();
            }};
}

std::vector<Case> Cases() {
    SpawnHeader scene;
    scene.objectId = 300;
    scene.flags = kSpawnScene | kSpawnDestroyWithScene;
    scene.path = "scenes/retake.json";
    scene.sceneOrdinal = 7;
    scene.position = {1.5f, -2, 0};
    scene.rotation = 90;
    scene.scale = {1, 1, 1};
    SpawnHeader child;
    child.objectId = 12;
    child.flags = kSpawnPlayer | kSpawnParent;
    child.path = "templates/角色.json";
    child.owner = 3;
    child.parentId = 11;
    child.scale = {2, 2, 1};
    // A template named by its entry in the path table, off the plane.
    SpawnHeader named;
    named.objectId = 40;
    named.pathRef = 3;
    named.position = {4, 5, -0.0f};
    // Sent without its place (scaled, so the scale still travels).
    SpawnHeader placeless;
    placeless.objectId = 41;
    placeless.flags = kSpawnPoseWithheld;
    placeless.pathRef = 2;
    placeless.scale = {0.5f, 0.5f, 1};
    return {
        Make("hello", Hello{.payload = {'1', '.', '0'}}),
        Make("hello without a payload", Hello{}),
        Make("welcome", Welcome{5, 12.25, 30}),
        Make("synced", Synced{}),
        Make("spawn of a scene object", scene),
        Make("spawn of a child", child),
        Make("spawn by path entry", named),
        Make("spawn without its place", placeless),
        Make("spawn count", SpawnCount{70000}),
        Make("spawn value", SpawnValue{2, 129}),
        Make("spawn state", SpawnState{1, {9, 8, 7}}),
        Make("despawn", Despawn{1u << 20, false}),
        Make("ownership", Ownership{4, 0}),
        Make("member header", MemberHeader{1, 0, 300}),
        Make("clock ping", ClockPing{123456789, 256}),
        Make("clock pong", ClockPong{123456789, -5}),
        Make("transforms header", TransformsHeader{-10000, 4096, 255, 31}),
    };
}

}  // namespace

TEST(WireMessages, EachWritesWhatItMeasuresReadsBackAndFailsWhenCutShort) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.measured, c.bytes.size());
        std::vector<uint8_t> again;
        ASSERT_TRUE(c.reread(c.bytes, again));
        EXPECT_EQ(again, c.bytes);
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            std::vector<uint8_t> out;
            // Lists and headers are followed by more; the rest must end where they do.
            const bool ok = c.reread(std::span(c.bytes).first(n), out);
            EXPECT_FALSE(ok) << "cut to " << n << " bytes";
        }
    }
}

TEST(WireMessages, TheBytesAreThoseOfThisProtocolVersion) {
    const std::vector<std::pair<Case, std::vector<uint8_t>>> pinned = {
        {Make("hello", Hello{.payload = {'v', '1'}}), {1, 0, 2, 'v', '1'}},
        {Make("welcome", Welcome{5, 0.5, 2}), {5, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0x40}},
        {Make("despawn", Despawn{200, true}), {0xC8, 0x01, 1}},
        {Make("member header", MemberHeader{3, 1, 2}), {3, 1, 2}},
        {Make("clock pong", ClockPong{1, -1}), {1, 1}},
        {Make("clock ping", ClockPing{3, 1}), {3, 1}},
        // Stamp, number, then the count and the baseline's age in one varint.
        {Make("transforms header", TransformsHeader{1, 2, 7, 3}), {2, 7, 2 << 5 | 3}},
        {Make("spawn state", SpawnState{1, {9}}), {1, 1, 9}},
        // Id, flags, path entry, owner, x and y: the usual z, rotation and scale do not travel.
        {Make("spawn by path entry",
              [] {
                  SpawnHeader m;
                  m.objectId = 9;
                  m.pathRef = 2;
                  m.owner = 1;
                  m.position = {1, -2, 0};
                  return m;
              }()),
         {9, 0, 2, 1, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
        // Without its place: no position nor rotation, whatever the object has there.
        {Make("spawn without its place",
              [] {
                  SpawnHeader m;
                  m.objectId = 9;
                  m.flags = kSpawnPoseWithheld;
                  m.pathRef = 2;
                  m.owner = 1;
                  m.position = {1, -2, 3};
                  m.rotation = 45;
                  return m;
              }()),
         {9, 0x80, 2, 1}},
    };
    for (auto& [c, bytes] : pinned) EXPECT_EQ(c.bytes, bytes) << c.name;
}

TEST(WireMessages, SampleIdsAfterTheFirstTakeADifferenceEachWayAndReadBack) {
    const std::vector<uint64_t> ids = {70000, 70001, 70009, 12, 70003, ~0ull};
    NetWriter w;
    SampleIds out;
    for (uint64_t id : ids) out.Write(w, id);
    // 3 bytes for the first; the steps of 1 and 8 one byte each, the jumps back and forth three.
    EXPECT_EQ(w.buffer().size(), 3u + 1 + 1 + 3 + 3 + 3);
    NetReader r(w.buffer());
    SampleIds in;
    for (uint64_t id : ids) EXPECT_EQ(in.Read(r), id);
    EXPECT_TRUE(r.ok() && r.atEnd());
}

TEST(WireMessages, ReadingChecksWhatTheFieldsMayHold) {
    struct Bad {
        const char* name;
        std::vector<uint8_t> body;
        std::function<bool(NetReader&)> read;
        const char* why;
    };
    auto spawn = [](NetReader& r) {
        SpawnHeader m;
        return Read(r, m);
    };
    SpawnHeader good;
    good.objectId = 1;
    good.path = "templates/a.json";
    good.rotation = 90;
    std::vector<uint8_t> flags = Body(good), rotation = Body(good), path = Body(good);
    flags[1] = kSpawnPoseWithheld | kSpawnPoseRotation;
    rotation[rotation.size() - 1] = 0xFF, rotation[rotation.size() - 2] = 0xC0;  // NaN, the last field
    path[4] = 0xFF;
    const std::vector<Bad> cases = {
        {"a rotation in a spawn without its place", flags, spawn, "a pose part in a spawn without a pose"},
        {"a rotation that is not a number", rotation, spawn, "float not finite"},
        {"a path that is not UTF-8", path, spawn, "string is not UTF-8"},
        {"a despawn's bool",
         {1, 2},
         [](NetReader& r) {
             Despawn m;
             return Read(r, m);
         },
         "bool out of range"},
        {"bytes after a welcome",
         [] {
             auto b = Body(Welcome{1, 0, 30});
             b.push_back(0);
             return b;
         }(),
         [](NetReader& r) {
             Welcome m;
             return Read(r, m);
         },
         "bytes after the welcome"},
        {"an acknowledgement past the numbers", Body(ClockPing{0, 257}),
         [](NetReader& r) {
             ClockPing m;
             return Read(r, m);
         },
         "acknowledged message out of range"},
        {"too many samples", Body(TransformsHeader{0, kMaxSamples + 1}),
         [](NetReader& r) {
             TransformsHeader m;
             return Read(r, m);
         },
         "too many transform samples"},
        {"a hello's payload past the end",
         {1, 0, 5, 'a'},
         [](NetReader& r) {
             Hello m;
             return Read(r, m);
         },
         "payload past the end"},
    };
    for (const Bad& c : cases) {
        NetReader r(c.body);
        EXPECT_FALSE(c.read(r)) << c.name;
        EXPECT_STREQ(r.error(), c.why) << c.name;
    }
    // A hello over the payload limit or of another protocol reads no further: it is refused as it is.
    for (uint16_t protocol : {kProtocolVersion, uint16_t(kProtocolVersion + 1)}) {
        NetWriter w;
        w.U16(protocol);
        w.VarU(protocol == kProtocolVersion ? kMaxPayload + 1 : 3);
        Hello m;
        NetReader r(w.buffer());
        EXPECT_TRUE(Read(r, m));
        EXPECT_EQ(m.protocol, protocol);
        EXPECT_EQ(m.declaredSize, protocol == kProtocolVersion ? kMaxPayload + 1 : 3);
    }
}
