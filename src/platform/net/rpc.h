#pragma once
// Remote calls of a networked component, declared as members with typed arguments:
//
//     class GunFire : public platform::NetworkBehaviour {
//     public:
//         // Runs on the server; only the owner may call it (the default).
//         platform::ServerRpc<Vec2, Vec2, float> FireServerRpc{this, "FireServerRpc", &GunFire::OnFire};
//         // Anyone may call it; the handler may take the sender's id as a last parameter.
//         platform::ServerRpc<> MissingBindServerRpc{this, "MissingBindServerRpc", &GunFire::OnMissing,
//                                                    platform::RequireOwnership::No};
//         // Runs on clients (on a host, on the host's own client too).
//         platform::ClientRpc<Vec2, Vec2> TracerClientRpc{this, "TracerClientRpc", &GunFire::OnTracer};
//     private:
//         void OnFire(Vec2 position, Vec2 direction, float fireTime);
//         void OnMissing(const platform::ServerRpcParams& p);      // p.senderClientId
//         void OnTracer(Vec2 from, Vec2 to);
//     };
//
//     FireServerRpc(pos, dir, t);                                   // on the owning client
//     TracerClientRpc(a, b);                                        // on the server: every client
//     TracerClientRpc(a, b, platform::ClientRpcParams{{clientId}}); // only the listed clients
//
// A server RPC called on the server (or a host) runs at once with the local id as sender. A call by
// a non-owner of an owner-only RPC is refused and logged "Only the owner can invoke a ServerRpc that
// requires ownership!". RPCs are numbered in declaration order; they travel reliably, in order with
// the variable changes around them. Arguments need a NetCodec (serialization.h); strings are limited
// to `NetLimits::maxStringLength` UTF-16 units, checked on both ends.
#include <functional>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/net/network_behaviour.h"

namespace platform {

enum class RequireOwnership : uint8_t { No, Yes };

struct ServerRpcParams {
    uint64_t senderClientId = 0;
};

// The clients a client RPC goes to; an empty list means every client.
struct ClientRpcParams {
    std::vector<uint64_t> targetClientIds;
};

namespace detail {

template <typename... A>
void EncodeArgs(NetWriter& w, const A&... a) {
    (NetCodec<std::remove_cvref_t<A>>::Write(w, a), ...);
}

template <typename Tuple, size_t... I>
bool DecodeArgs(NetReader& r, Tuple& t, const NetLimits& l, std::index_sequence<I...>) {
    return (NetCodec<std::tuple_element_t<I, Tuple>>::Read(r, std::get<I>(t), l) && ...) && r.ok();
}

template <typename... A>
bool DecodeAll(std::span<const uint8_t> bytes, std::tuple<A...>& t, const NetLimits& l) {
    NetReader r(bytes);
    return DecodeArgs(r, t, l, std::index_sequence_for<A...>{}) && r.atEnd();
}

}  // namespace detail

template <typename... Args>
class ServerRpc : public RpcBase {
    static_assert((NetCodec<Args>::supported && ...), "no NetCodec for an RPC argument type");

public:
    using Handler = std::function<void(const std::tuple<Args...>&, const ServerRpcParams&)>;

    template <typename B, typename F>
    ServerRpc(B* owner, const char* name, F B::*handler, RequireOwnership require = RequireOwnership::Yes,
              NetLimits limits = {})
        : RpcBase(owner, name, RpcKind::Server, limits) {
        requireOwnership_ = require == RequireOwnership::Yes;
        handler_ = [owner, handler](const std::tuple<Args...>& args, const ServerRpcParams& p) {
            std::apply(
                [&](const Args&... a) {
                    if constexpr (std::is_invocable_v<F B::*, B*, const Args&..., const ServerRpcParams&>)
                        std::invoke(handler, owner, a..., p);
                    else
                        std::invoke(handler, owner, a...);
                },
                args);
        };
    }

    void operator()(const Args&... args) {
        std::vector<uint8_t> bytes;
        NetWriter w(bytes);
        detail::EncodeArgs(w, args...);
        std::tuple<Args...> check;
        if (!CheckOutgoing(detail::DecodeAll(bytes, check, limits_), "an argument would be refused")) return;
        if (RouteServerCall(bytes) != Route::RunHere) return;
        std::tuple<Args...> t(args...);
        ServerRpcParams p{localClientId()};
        RunGuarded([&] { handler_(t, p); });
    }

    bool Receive(NetReader& r, uint64_t sender) override {
        std::tuple<Args...> t;
        if (!detail::DecodeArgs(r, t, limits_, std::index_sequence_for<Args...>{}) || !r.atEnd())
            return false;
        ServerRpcParams p{sender};
        RunGuarded([&] { handler_(t, p); });
        return true;
    }

private:
    Handler handler_;
};

template <typename... Args>
class ClientRpc : public RpcBase {
    static_assert((NetCodec<Args>::supported && ...), "no NetCodec for an RPC argument type");

public:
    using Handler = std::function<void(const std::tuple<Args...>&)>;

    template <typename B, typename F>
    ClientRpc(B* owner, const char* name, F B::*handler, NetLimits limits = {})
        : RpcBase(owner, name, RpcKind::Client, limits) {
        handler_ = [owner, handler](const std::tuple<Args...>& args) {
            std::apply([&](const Args&... a) { std::invoke(handler, owner, a...); }, args);
        };
    }

    void operator()(const Args&... args) { Send(nullptr, args...); }
    void operator()(const Args&... args, const ClientRpcParams& params) {
        Send(&params.targetClientIds, args...);
    }

    bool Receive(NetReader& r, uint64_t) override {
        std::tuple<Args...> t;
        if (!detail::DecodeArgs(r, t, limits_, std::index_sequence_for<Args...>{}) || !r.atEnd())
            return false;
        RunGuarded([&] { handler_(t); });
        return true;
    }

private:
    void Send(const std::vector<uint64_t>* targets, const Args&... args) {
        if (targets && targets->empty()) targets = nullptr;
        std::vector<uint8_t> bytes;
        NetWriter w(bytes);
        detail::EncodeArgs(w, args...);
        std::tuple<Args...> check;
        if (!CheckOutgoing(detail::DecodeAll(bytes, check, limits_), "an argument would be refused")) return;
        if (!SendClientCall(bytes, targets)) return;
        std::tuple<Args...> t(args...);
        RunGuarded([&] { handler_(t); });
    }
    Handler handler_;
};

}  // namespace platform
