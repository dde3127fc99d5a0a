/*
 * Builds isolated worlds in one process and steps them in lockstep over one simulated network.
 * Each peer gets its world, then its transport, then its scene, and goes online only when started.
 * Waiting is done by stepping frames, so time is simulated and a run does not depend on the
 * machine's speed. The worlds share the network, which must outlive them, and a temporary folder
 * for their preferences.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

namespace nettest {

using namespace platform;

namespace {
// Together with the process id this gives each harness its own folder, even when several live in
// one process or test processes run side by side.
std::atomic<int> g_harnesses{0};
}

bool Peer::Start() {
    NetworkManager& n = net();
    switch (role_) {
        case Role::Server:
            return n.StartServer();
        case Role::Host:
            return n.StartHost();
        case Role::Client:
            return n.StartClient();
    }
    return false;
}

Harness::Harness() : Harness(Options{}) {}

// The seed is read from the member because the parameter has been moved from. This works only
// while options_ is declared before network_.
Harness::Harness(Options options) : options_(std::move(options)), network_(options_.seed) {
    network_.SetConditions(options_.conditions);
    prefsDir_ = std::filesystem::temp_directory_path() /
                ("velkor-harness-" + std::to_string(::getpid()) + "-" + std::to_string(g_harnesses++));
    std::filesystem::create_directories(prefsDir_);
}

Harness::~Harness() {
    // Worlds go before the network their transports belong to.
    clients_.clear();
    server_.reset();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(prefsDir_, ec);
}

std::unique_ptr<Peer> Harness::MakePeer(std::string name, Peer::Role role) {
    auto peer = std::make_unique<Peer>();
    peer->name_ = name;
    peer->role_ = role;
    // The count never goes down, so a client created after a Kill gets a fresh seed and
    // preferences file even if it reuses a name.
    uint64_t index = worldCount_++;
    // With harness seed 5, the third world (index 2) gets 5 * 1000003 + 2 = 5000017, so
    // neighbouring harness seeds do not share world seeds.
    peer->world_ = std::make_unique<World>(
        WorldOptions{.name = name,
                     .seed = options_.seed * 1000003 + index,
                     .prefsPath = prefsDir_ / (name + "-" + std::to_string(index) + ".json")});
    auto transport = std::make_unique<SimTransport>(network_);
    // The plain pointer is kept before ownership moves to the network manager below, and is valid
    // only while that manager holds the transport.
    peer->transport_ = transport.get();
    transport->connectionData.port = options_.port;
    transport->connectionData.address = role == Peer::Role::Client ? "127.0.0.1" : "0.0.0.0";
    peer->net().SetTransport(std::move(transport));
    if (options_.beforeScene) options_.beforeScene(*peer->world_);
    if (!options_.scene.empty()) peer->world_->LoadScene(options_.scene);
    return peer;
}

Peer& Harness::CreateServer(std::string name) {
    if (server_) ADD_FAILURE() << "the harness already has a server";
    server_ = MakePeer(std::move(name), Peer::Role::Server);
    return *server_;
}

Peer& Harness::CreateHost(std::string name) {
    if (server_) ADD_FAILURE() << "the harness already has a server";
    server_ = MakePeer(std::move(name), Peer::Role::Host);
    return *server_;
}

// A peer made earlier by CreateServer is reused, which keeps any set-up done on it before the
// start.
Peer& Harness::StartServer() {
    if (!server_) CreateServer();
    if (!server_->Start()) ADD_FAILURE() << "the server did not start:\n" << Dump(*server_);
    return *server_;
}

Peer& Harness::StartHost() {
    if (!server_) CreateHost();
    if (!server_->Start()) ADD_FAILURE() << "the host did not start:\n" << Dump(*server_);
    return *server_;
}

Peer& Harness::server() {
    if (!server_) throw std::logic_error("the harness has no server");
    return *server_;
}

Peer& Harness::CreateClient(std::string name) {
    if (name.empty()) name = "client" + std::to_string(clients_.size() + 1);
    // The vector holds pointers, so references to earlier clients stay valid as it grows.
    clients_.push_back(MakePeer(std::move(name), Peer::Role::Client));
    return *clients_.back();
}

Peer& Harness::AddClient(std::string name) {
    Peer& c = CreateClient(std::move(name));
    if (!c.Start()) ADD_FAILURE() << c.name() << " did not start:\n" << Dump(c);
    return c;
}

Peer& Harness::ConnectClient(std::string name) {
    Peer& c = AddClient(std::move(name));
    if (!RunUntil([&] { return c.connected(); }))
        ADD_FAILURE() << c.name() << " did not connect:\n"
                      << Dump(c) << (server_ ? "server log:\n" + Dump(*server_) : std::string());
    return c;
}

// The peer is destroyed here, so the caller's reference and any pointers into its world dangle
// afterwards.
void Harness::Kill(Peer& peer) {
    if (server_.get() == &peer) {
        server_.reset();
        return;
    }
    std::erase_if(clients_, [&](const std::unique_ptr<Peer>& p) { return p.get() == &peer; });
}

std::vector<Peer*> Harness::peers() {
    std::vector<Peer*> out;
    if (server_) out.push_back(server_.get());
    for (auto& c : clients_) out.push_back(c.get());
    return out;
}

void Harness::Step() {
    // The clock moves first, so all worlds run this frame at the same network time.
    network_.Advance(options_.frameDt);
    for (Peer* p : peers()) p->world_->Frame(options_.frameDt);
}

void Harness::Advance(double seconds) {
    // Rounds to the nearest frame: 0.1 s at 60 frames per second is 6 steps, even if the division
    // lands just below 6.
    const int frames = static_cast<int>(seconds / options_.frameDt + 0.5);
    for (int i = 0; i < frames; ++i) Step();
}

bool Harness::RunUntil(const std::function<bool()>& done, double timeout) {
    const double until = now() + timeout;
    // The condition is tested before the clock, so one that already holds costs no frame and one
    // met by the last step still counts.
    while (!done()) {
        if (now() >= until) return false;
        Step();
    }
    return true;
}

std::string Harness::Dump(const Peer& peer) {
    std::string out;
    for (auto& line : peer.log().captured()) {
        out += line.level == LogLevel::Error ? "  E " : line.level == LogLevel::Warning ? "  W " : "  I ";
        out += line.text;
        out += '\n';
    }
    return out;
}

}  // namespace nettest
