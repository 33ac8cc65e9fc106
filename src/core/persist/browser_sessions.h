// The browser sessions of the local API, kept across restarts in an owner-only file of the data
// folder. Only a hash of each session id is stored, with its expiry and a hash of the token it
// was made for, so the file never holds what a cookie presents and a new token ends every
// session. Any thread; the loopback guard calls it under its own lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kiv::persist {

struct StoredSession {
    std::string id_hash;  // SHA-256 of the session id, lower-case hex
    double expires = 0;   // Unix seconds
};

// The file in the data folder.
std::filesystem::path browser_sessions_path();

// The hash a session id is stored and compared under.
std::string session_id_hash(std::string_view id);

// The live sessions stored for `token` (none when the file is missing, damaged, or was written
// for another token), oldest first.
std::vector<StoredSession> load_browser_sessions(std::string_view token, double at);

// Replaces the stored sessions of `token` with these.
Status save_browser_sessions(std::string_view token, const std::vector<StoredSession>& sessions);

}  // namespace kiv::persist
