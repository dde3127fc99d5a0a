#pragma once
// The record a dedicated server exchanges with the directory service: the one record type and codec
// the directory service uses too.
#include "common/server_record.h"

namespace session {

using ServerInfo = common::ServerRecord;

}  // namespace session
