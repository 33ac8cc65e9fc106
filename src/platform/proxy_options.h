// The current user's proxy settings: the per-connection option lists the system's internet
// settings keep (the default connection and each named dial-up or VPN connection), the notices
// that make running programs read them again, and the mirror of the four legacy values in the
// user's internet-settings registry key. Any thread, any process; every call blocks on the disk
// (and on Windows on the system), so keep them off the engine loop.
//
// On this backend the option lists live in DATA/platform/proxy_options.json (beside its lock
// file proxy_options.lock) and the notices are recorded there, newest last; nothing outside the
// data folder changes. The legacy mirror goes through the registry of registry.h.
//
// Fault names: proxy_options.query, proxy_options.set, proxy_options.notify; the mirror also
// checks the registry's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kiv::platform::proxy {

// The connection flags, with their system numbers.
inline constexpr std::uint32_t FLAG_DIRECT = 1;
inline constexpr std::uint32_t FLAG_MANUAL_PROXY = 2;  // the server is in force
inline constexpr std::uint32_t FLAG_AUTO_CONFIG = 4;   // the PAC URL is in force
inline constexpr std::uint32_t FLAG_AUTO_DETECT = 8;   // "automatically detect settings"

// One connection's option list.
struct ConnectionOptions {
    std::uint32_t flags = FLAG_DIRECT;
    std::string server;
    std::string bypass;
    std::string pac_url;

    bool operator==(const ConnectionOptions&) const = default;
};

// "" is the default connection. The default first, then the named connections in the system's
// order; the default alone when the list cannot be read.
std::vector<std::string> connection_names();

// A named connection the system does not know is file_not_found; the default connection always
// has options (direct when nothing was ever set).
Result<ConnectionOptions> query(std::string_view connection);

// Replaces the connection's whole option list.
Status set(std::string_view connection, const ConnectionOptions& options);

// The notices, sent with no handle and no buffer; `broadcast` is the settings-changed message
// to every top-level window, which gives up on hung windows within 80 ms.
enum class Notice { proxy_settings_changed, settings_changed, refresh, broadcast };
Status notify(Notice notice);

// The legacy values programs read from the registry. A missing value reads as its empty form.
struct LegacyValues {
    bool enable = false;
    std::string server;
    std::string pac_url;
    std::string bypass;

    bool operator==(const LegacyValues&) const = default;
};
// file_not_found when the key is missing.
Result<LegacyValues> read_legacy();
// Creates the key when needed; an empty `pac_url` deletes that value (a missing one is fine).
Status write_legacy(const LegacyValues& values);

// This backend's record of the notices sent, oldest first (the last 256 at most).
std::vector<Notice> recorded_notices();

}  // namespace kiv::platform::proxy
