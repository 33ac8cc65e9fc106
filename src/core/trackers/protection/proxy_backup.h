// The backup of the person's proxy settings, DATA/runtime/kiv_proxy_backup.json: written once
// before Kiv first points browsing at itself, removed after a restore. Any thread or process:
// the file is created whole and never replaced, so the first writer's record wins.
//
// Form: one JSON object {"enable", "server", "pac", "bypass", "connections", "kiv_pac"} with
// ", " and ": " separators, UTF-8. The first four are the legacy values; "connections" holds
// each connection's own list [{"name", "flags", "server", "bypass", "pac"}...] with "" the
// default connection; "kiv_pac" is the PAC URL Kiv wrote, so a later run on another port still
// knows its own leftover.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/proxy_options.h"

namespace kiv::trackers {

struct ConnectionBackup {
    std::string name;
    platform::proxy::ConnectionOptions options;

    bool operator==(const ConnectionBackup&) const = default;
};

struct ProxyBackup {
    platform::proxy::LegacyValues legacy;
    std::vector<ConnectionBackup> connections;
    std::string kiv_pac;

    bool operator==(const ProxyBackup&) const = default;
};

// The file's path; its folder is made (owner-only) when missing.
std::filesystem::path proxy_backup_path();

bool proxy_backup_exists();

// nullopt when the file is missing, unreadable, not JSON or not an object.
std::optional<ProxyBackup> load_proxy_backup();

// Creates the file; file_exists when one is there already.
Status save_proxy_backup(const ProxyBackup& backup);

// A missing file is fine.
void clear_proxy_backup();

}  // namespace kiv::trackers
