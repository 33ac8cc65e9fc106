// The one DNS-over-HTTPS client (RFC 8484 POST): forwards raw queries for the DNS server and
// looks up A records for the rest of Kiv. Module-level state (endpoints, time-out, the wire and
// address caches, the shared HTTPS client), each part behind its own lock; any thread.
//
// The asynchronous calls never block: their callbacks run on the client's own thread (or at
// once on the calling thread for a cache hit) and must hand work back to their own loop. The
// *_sync calls block the calling thread, so keep them off the engine loop and never call them
// from a callback. Nothing here throws; failures give nullopt or an empty list.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/settings/settings.h"

namespace kiv::trackers {

// What the client is configured with.
struct DohSettings {
    std::vector<std::string> endpoints;  // tried in order; trimmed, empty ones dropped, 2 kept
    double timeout_seconds = 0;          // 0: the default
    double cache_life_seconds = 0;       // 0: the default
    std::string extra_ca_file;           // PEM roots trusted beside the system store ("" none)
};

namespace doh {

inline constexpr std::array<std::string_view, 2> BUILTIN_ENDPOINTS = {"https://1.1.1.1/dns-query",
                                                                      "https://9.9.9.9/dns-query"};
inline constexpr std::size_t MAX_ENDPOINTS = 2;
inline constexpr double DEFAULT_TIMEOUT_SECONDS = 2.5;
inline constexpr double DEFAULT_CACHE_LIFE_SECONDS = 60.0;
inline constexpr std::size_t WIRE_CACHE_MAX = 4096;
// Look-ups that no endpoint answered are logged at WARNING at most once per this gap, with the
// count since the last line and why each endpoint failed.
inline constexpr double UNANSWERED_LOG_GAP_SECONDS = 60.0;
inline constexpr std::string_view STATUS_NOTE =
    "Allowed names resolve over encrypted HTTPS DNS so your ISP does not see the lookup.";

// The settings' DNS-over-HTTPS endpoints, the `performance` time-out and DNS cache life,
// and `doh_extra_ca_file` (a test CA; empty in shipped settings).
DohSettings settings_from_config(const core::EngineConfig& config);

// Replaces the settings; with no endpoint left, the two built-in ones. A new time-out or CA
// file reaches the shared HTTPS client when it is next created (after close()).
void configure(const DohSettings& settings);

std::vector<std::string> endpoints();

using WireDone = std::function<void(std::optional<std::string> answer)>;
using AddressesDone = std::function<void(std::vector<std::string> addresses)>;

// The answer bytes for a raw query: the wire cache (exact bytes, ID included), else each
// endpoint in turn; a non-200 reply is tried once more before the next endpoint.
void forward_wire(std::string query, WireDone done);
std::optional<std::string> forward_wire_sync(std::string_view query);

// An A query for the host (fresh random ID) through forward_wire_sync; nullopt for an empty host.
std::optional<std::string> resolve_wire_sync(std::string_view host);

// The host's IPv4 addresses in answer order, through the address cache (non-empty lists only).
std::vector<std::string> resolve_a_sync(std::string_view host);
void resolve_a(std::string_view host, AddressesDone done);

// Closes the shared HTTPS client; requests in flight end with no answer. The next request
// creates a new client.
void close();

// {endpoints, primary, timeout, cache_entries, wire_cache_entries, isp_blind_dns, note}.
Json status();

}  // namespace doh
}  // namespace kiv::trackers
