// Feeds arbitrary RPC calls, variable writes and pose samples to a dedicated server running the real
// retake scene, from a connected client whose character is spawned, while a second, real client
// plays along. The input is a list of records; each picks its target among the server's spawned
// objects (mostly the sender's own character, which every owner-only handler accepts), a behaviour
// of it and one of that behaviour's RPCs or variables by position, so the bytes that follow go
// straight to the game's handlers. The worlds step between records.
//
//   record = kind, target, behaviour, member, length, `length` bytes of arguments
//   kind % 4: 0 server RPC, 1 variable write, 2 pose sample, 3 step (target % 8 + 1 frames)
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "character/gun_fire.h"
#include "integration/harness/harness.h"
#include "integration/net/bad_messages.h"
#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/net/messages.h"
#include "platform/net/network_behaviour.h"
#include "platform/net/network_manager.h"
#include "platform/net/network_object.h"
#include "platform/net/serialization.h"
#include "session/network_starter.h"

using namespace platform;
using nettest::Harness;
using nettest::Peer;
using nettest::RawPeer;

namespace {

enum Kind : uint8_t { kRpc = 0, kVariable = 1, kPose = 2, kStep = 3 };

struct Fixture {
    std::unique_ptr<Harness> h;
    Peer* server = nullptr;
    Peer* player = nullptr;  // the real client that must play on
    std::unique_ptr<RawPeer> sender;
    int inputs = 0;

    Fixture() {
        // VELKOR_FUZZ_VERBOSE=1 shows what the worlds log, to see which handlers an input reaches.
        Log::SetConsoleEnabled(std::getenv("VELKOR_FUZZ_VERBOSE") != nullptr);
        Build();
    }

    void Build() {
        sender.reset();
        h = std::make_unique<Harness>(Harness::Options{.scene = "scenes/retake.json", .port = 5555});
        server = &h->CreateServer();
        (*server)->app().platform = Platform::LinuxServer;
        h->Step();
        // Garbage must not close the connection: the fuzzer is to reach the handlers, not the limit.
        server->net().config.badMessageLimit = 1e18;
        player = &h->CreateClient();
        (*player)->FindObjectOfType<session::NetworkStarter>()->networkType =
            session::NetworkStarter::NetworkType::Client;
        h->RunUntil([&] { return player->connected(); });
        sender = std::make_unique<RawPeer>(std::make_unique<SimTransport>(h->network()));
        sender->t->connectionData.port = h->port();
        sender->t->Connect();
        for (int i = 0; i < 60 && !sender->connected; ++i) Step(1);
        const std::string version = Application::version();
        NetWriter hello;
        hello.U16(wire::kProtocolVersion);
        hello.Bytes(std::vector<uint8_t>(version.begin(), version.end()));
        sender->Send(wire::Msg::Hello, hello.Take());
        for (int i = 0; i < 120 && !Character(); ++i) Step(1);
    }

    // The sender's character on the server, once the game mode has spawned it.
    NetworkObject* Character() const {
        return sender && sender->clientId ? server->net().GetPlayerNetworkObject(sender->clientId) : nullptr;
    }

    void Step(int frames) {
        for (int i = 0; i < frames; ++i) {
            h->Step();
            sender->Pump();
        }
        sender->messages.clear();
    }

    NetworkObject* Target(uint8_t pick) const {
        if (pick < 160)
            if (NetworkObject* own = Character()) return own;
        std::vector<NetworkObject*> all = server->net().SpawnedObjects();
        if (all.empty()) return nullptr;
        std::sort(all.begin(), all.end(), [](NetworkObject* a, NetworkObject* b) {
            return a->NetworkObjectId() < b->NetworkObjectId();
        });
        return all[pick % all.size()];
    }

    // One record; returns the bytes it used.
    size_t Record(const uint8_t* data, size_t size) {
        if (size < 5) return size;
        const uint8_t kind = data[0] % 4, pick = data[1], behaviourPick = data[2], memberPick = data[3];
        const size_t length = std::min<size_t>(data[4] % 64, size - 5);
        std::vector<uint8_t> args(data + 5, data + 5 + length);
        if (kind == kStep) {
            Step(pick % 8 + 1);
            return 5 + length;
        }
        NetworkObject* target = Target(pick);
        if (!target) return 5 + length;
        const auto& behaviours = target->behaviours();
        // One past the end on purpose: an index the object does not have.
        const size_t bi = behaviours.empty() ? 0 : behaviourPick % (behaviours.size() + 1);
        NetworkBehaviour* b = bi < behaviours.size() ? behaviours[bi].get() : nullptr;
        NetWriter w;
        if (kind == kPose) {
            w.VarS(static_cast<int8_t>(memberPick));
            w.U8(0);
            w.VarU(1 << 5);  // one sample, nothing acknowledged
            w.VarU(target->NetworkObjectId());
            w.Raw(args.data(), args.size());
            Send(wire::Msg::Transforms, w, Channel::Unreliable);
        } else {
            uint64_t member = memberPick;
            if (b && kind == kRpc && !b->rpcs().empty()) {
                const auto& rpcs = b->rpcs();
                member = memberPick % (rpcs.size() + 1) < rpcs.size()
                             ? rpcs[memberPick % (rpcs.size() + 1)]->index()
                             : rpcs.size();
            } else if (b && kind == kVariable && !b->networkVariables().empty()) {
                member = memberPick % (b->networkVariables().size() + 1);
            }
            w.VarU(target->NetworkObjectId());
            w.VarU(b ? b->behaviourIndex() : bi);
            w.VarU(member);
            w.Raw(args.data(), args.size());
            Send(kind == kRpc ? wire::Msg::ServerRpc : wire::Msg::VarWrite, w, Channel::Reliable);
        }
        Step(1);
        return 5 + length;
    }

    void Send(wire::Msg kind, NetWriter& body, Channel ch) {
        std::vector<uint8_t> packet;
        wire::Frame(packet, kind, body.buffer());
        sender->SendRaw(packet, ch);
    }

    void Input(const uint8_t* data, size_t size) {
        // A long run piles up objects, rounds and log lines; start the match afresh now and then.
        if (++inputs % 500 == 0 || !Character() || sender->closed || !player->connected()) Build();
        for (size_t at = 0; at < size;) at += Record(data + at, size - at);
        Step(2);
        for (Peer* p : h->peers()) p->log().ClearCaptured();
    }
};

// One record as the fuzzer reads it.
void Put(std::vector<uint8_t>& out, Kind kind, uint8_t target, uint8_t behaviour, uint8_t member,
         const std::vector<uint8_t>& args) {
    out.insert(out.end(), {kind, target, behaviour, member, static_cast<uint8_t>(args.size())});
    out.insert(out.end(), args.begin(), args.end());
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    NetWriter w;
    for (float v : values) w.F32(v);
    return w.Take();
}

// Seeds: every server RPC of every behaviour of the sender's character with a few plausible
// argument shapes, the absurd shots and poses that once took the server down, and some steps.
void WriteSeeds(Fixture& f, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    int n = 0;
    auto save = [&](const std::vector<uint8_t>& bytes) {
        std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    NetworkObject* c = f.Character();
    if (!c) {
        std::fprintf(stderr, "rpc_fuzzer: the sender's character was not spawned\n");
        std::exit(1);
    }
    const std::vector<std::vector<uint8_t>> shapes = {{},
                                                      {1},
                                                      Floats({1}),
                                                      Floats({1, 1, 0, 1, 0}),
                                                      Floats({0.5f, 0.5f, 0, 1, 100}),
                                                      {0x05, 'h', 'e', 'l', 'l', 'o'}};
    const auto& behaviours = c->behaviours();
    for (size_t bi = 0; bi < behaviours.size(); ++bi) {
        NetworkBehaviour* b = behaviours[bi].get();
        for (size_t ri = 0; ri < b->rpcs().size(); ++ri) {
            if (b->rpcs()[ri]->kind() != RpcKind::Server) continue;
            for (const auto& args : shapes) {
                std::vector<uint8_t> in;
                Put(in, kRpc, 0, static_cast<uint8_t>(bi), static_cast<uint8_t>(ri), args);
                Put(in, kStep, 3, 0, 0, {});
                save(in);
            }
        }
        for (size_t vi = 0; vi < b->networkVariables().size(); ++vi) {
            std::vector<uint8_t> in;
            Put(in, kVariable, 0, static_cast<uint8_t>(bi), static_cast<uint8_t>(vi), {1});
            save(in);
        }
        if (auto* gun = dynamic_cast<character::GunFire*>(b)) {
            const uint8_t fire = static_cast<uint8_t>(
                std::find(b->rpcs().begin(), b->rpcs().end(), &gun->FireServerRpc) - b->rpcs().begin());
            for (auto args : {Floats({1e30f, 1e30f, 0, 1, 0}), Floats({20, 20, 1e20f, 0, 0}),
                              Floats({-1e30f, 5, 1, 0, 1e30f}), Floats({20, 20, 1e-30f, 0, 0})}) {
                std::vector<uint8_t> in;
                Put(in, kRpc, 0, static_cast<uint8_t>(bi), fire, args);
                Put(in, kStep, 7, 0, 0, {});
                save(in);
            }
        }
    }
    // Owner poses: quantised and full, sane and absurd (header bits: 4 position, 8 rotation,
    // 64 stamp delta, 128 full position; the low bits name the transform's behaviour).
    for (size_t bi = 0; bi < behaviours.size() && bi < 3; ++bi) {
        NetWriter quantised, full, far;
        quantised.U8(static_cast<uint8_t>(bi | 4 | 8)), quantised.VarS(2560), quantised.VarS(2560),
            quantised.U16(1000);
        full.U8(static_cast<uint8_t>(bi | 4 | 128)), full.F32(1e30f), full.F32(1e30f), full.F32(0);
        far.U8(static_cast<uint8_t>(bi | 4)), far.VarS(int64_t{1} << 29), far.VarS(-(int64_t{1} << 29));
        for (NetWriter* w : {&quantised, &full, &far}) {
            std::vector<uint8_t> in;
            Put(in, kPose, 0, 0, 1, w->Take());
            Put(in, kStep, 5, 0, 0, {});
            save(in);
        }
    }
    // Calls on other objects (the other player's character, the scene's singletons).
    for (int pick = 160; pick < 176; ++pick) {
        std::vector<uint8_t> in;
        Put(in, kRpc, static_cast<uint8_t>(pick), 0, 0, Floats({1, 1, 0, 1, 0}));
        Put(in, kRpc, static_cast<uint8_t>(pick), 1, 1, {});
        save(in);
    }
    std::fprintf(stderr, "rpc_fuzzer: %d seeds in %s\n", n, dir.c_str());
}

Fixture* g_fixture = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_fixture = new Fixture();
    if (const char* dir = std::getenv("VELKOR_FUZZ_SEEDS")) {
        WriteSeeds(*g_fixture, dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_fixture->Input(data, size);
    return 0;
}
