#pragma once
// Client RPC parameters for a single client (the answer to a server RPC goes to its sender only).
#include "platform/net/rpc.h"

namespace common::Utils {

inline platform::ClientRpcParams GetClientRpcParamsForOneTargetClient(uint64_t clientId) {
    return platform::ClientRpcParams{{clientId}};
}

}  // namespace common::Utils
