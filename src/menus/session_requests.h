#pragma once
// What the menus ask of the process that owns the session. Starting and ending a match takes worlds
// the menus know nothing of (a host's bots, the app's window), so a button leaves its request here
// and the app takes it after the frame; the server browser's status line and prompt live here too.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/component.h"
#include "platform/core/registry.h"
#include "platform/ui/widgets.h"

namespace platform {
class World;
}

namespace menus {

enum class SessionAction : uint8_t {
    // A host match against bots, reachable only through its own port.
    PlayOffline,
    // A listen server others can join; nothing is registered with the directory.
    Host,
    // Join the server the transport's connection data names (a browser row set it).
    Join,
    // Leave the match for the main menu.
    Leave,
};

struct SessionRequest {
    SessionAction action = SessionAction::Leave;
    std::string address;
    uint16_t port = 0;
};

// A per-world slot (World::Get<SessionRequests>()).
class SessionRequests {
public:
    explicit SessionRequests(platform::World&) {}
    // The last request of a frame wins: two taps in one frame start one thing.
    void Ask(SessionRequest request) { pending_ = std::move(request); }
    std::optional<SessionRequest> Take() {
        auto r = std::move(pending_);
        pending_.reset();
        return r;
    }
    bool pending() const { return pending_.has_value(); }

private:
    std::optional<SessionRequest> pending_;
};

// The menu's and the game menu's buttons that start or end a match (wired by scene data).
class MatchLauncher : public platform::Component {
public:
    void PlayOffline();
    void HostMatch();
    // After the row's ConnectServer: joins where the transport now points.
    void JoinServer();
    void LeaveMatch();
    static void Describe(platform::TypeBuilder<MatchLauncher>& t);

private:
    void Ask(SessionRequest r, bool loading);
};

// The browser's line under the list: what the last refresh found, or that the directory cannot be
// reached. The first failure after a success (or after opening) also shows a prompt; the refreshes
// every few seconds do not pile prompts up.
class ServerBrowserStatus : public platform::Component {
public:
    platform::Ref<platform::Text> statusText;
    void Start() override;
    void OnReloaded(int32_t servers);
    void OnReloadFailed();
    static void Describe(platform::TypeBuilder<ServerBrowserStatus>& t);

private:
    bool _prompted = false;
};

}  // namespace menus
