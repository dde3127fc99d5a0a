#pragma once
// A replicated value of a networked component. Declare it as a member, passing the component:
//
//     class HealthStateManage : public platform::NetworkBehaviour {
//         platform::NetworkVariable<float> _currentHealth{this, 100.0f};   // server writes, all read
//         platform::NetworkVariable<common::Team> teamSide{this, common::Team::None};
//         platform::NetworkVariable<std::u16string> nickname{this, u"",
//         NetworkVariableReadPermission::Everyone,
//                                                            NetworkVariableWritePermission::Owner};
//     };
//
// Variables are numbered in declaration order, so every peer's copy of a type matches. Writes go
// through SetValue: on the server they are sent to every client that may read them, in order with
// the RPCs issued around them; an owner's write goes to the server, which checks the writer, stores
// and passes it on. `onValueChanged(old, new)` is raised on every peer where the value changes, the
// writer's own included; the values an object arrives with are in place before OnNetworkSpawn and
// raise nothing. The type needs a NetCodec (serialization.h) and operator==.
#include <utility>

#include "platform/core/event.h"
#include "platform/net/network_behaviour.h"

namespace platform {

template <typename T>
class NetworkVariable : public NetworkVariableBase {
    static_assert(NetCodec<T>::supported, "no NetCodec for this variable type");

public:
    explicit NetworkVariable(NetworkBehaviour* owner, T initial = T{},
                             NetworkVariableReadPermission read = NetworkVariableReadPermission::Everyone,
                             NetworkVariableWritePermission write = NetworkVariableWritePermission::Server,
                             NetLimits limits = {})
        : NetworkVariableBase(owner, read, write, limits), value_(std::move(initial)) {}

    const T& Value() const { return value_; }
    operator const T&() const { return value_; }

    // Refused (with an error logged) when this peer may not write the variable.
    void SetValue(const T& v) {
        if (!CheckWrite()) return;
        if (value_ == v) return;
        T old = std::move(value_);
        value_ = v;
        onValueChanged.Raise(old, value_);
        Changed();
    }

    Event<T, T> onValueChanged;

    void WriteValue(NetWriter& w) const override { NetCodec<T>::Write(w, value_); }
    bool ReadStaged(NetReader& r) override { return NetCodec<T>::Read(r, staged_, limits_); }
    void ApplyStaged(bool notify) override {
        if (value_ == staged_) return;
        T old = std::move(value_);
        value_ = staged_;
        if (notify) onValueChanged.Raise(old, value_);
    }

private:
    T value_;
    T staged_{};
};

}  // namespace platform
