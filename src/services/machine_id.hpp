#pragma once

#include <string>

namespace ks::services {

// A fresh random version 4 UUID, lower-case and hyphenated (36 characters).
std::string new_uuid_v4();

// The device id kept in "_LOCAL_GUID" in the local data folder; a fresh id when there is
// no such folder or the id cannot be kept. Never fails.
std::string get_machine_id();

}  // namespace ks::services
