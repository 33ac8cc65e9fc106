/*
 * Stores the proxy settings found before Kiv's own as one JSON document, and reads them back for a
 * restore. save_proxy_backup and load_proxy_backup must agree on every key, and all functions here
 * find the file through proxy_backup_path. Nothing is cached, so each call sees what is on disk at
 * that moment.
 */
#include "core/trackers/protection/proxy_backup.h"

#include <system_error>

#include "common/json.h"
#include "common/json_writer.h"
#include "core/settings/folders.h"
#include "platform/atomic_file.h"
#include "platform/runtime_folder.h"

namespace kiv::trackers {
namespace fs = std::filesystem;
using platform::proxy::ConnectionOptions;

namespace {

// An absent key, a negative number, a string or a boolean gives 0, so a damaged field does not
// fail the whole load.
std::uint32_t number_of(const Json& object, std::string_view key) {
    const Json* value = find_member(object, key);
    return value && value->is_number_unsigned() ? value->get<std::uint32_t>() : 0;
}

}  // namespace

fs::path proxy_backup_path() {
    // A planted link in place of the folder is replaced, so no backup is read from elsewhere.
    const Result<fs::path> folder = platform::runtime_folder();
    // If the folder cannot be made ready, the usual path is still returned, and reading or writing
    // it then succeeds or fails by itself.
    return (folder.ok() ? folder.value : core::data_dir() / "runtime") / "kiv_proxy_backup.json";
}

bool proxy_backup_exists() {
    std::error_code error;
    // The overload with an error code does not throw for a path that cannot be examined; it
    // answers false.
    return fs::exists(proxy_backup_path(), error);
}

std::optional<ProxyBackup> load_proxy_backup() {
    const std::optional<std::string> text = read_file(proxy_backup_path());
    if (!text) return std::nullopt;
    const std::optional<Json> doc = parse_json(*text);
    // Text that is not a JSON object gives no backup at all, the same answer as a missing file.
    if (!doc || !doc->is_object()) return std::nullopt;
    ProxyBackup out;
    // Only the number 1 means on; 2 or true reads as off.
    out.legacy.enable = number_of(*doc, "enable") == 1;
    out.legacy.server = string_member(*doc, "server");
    out.legacy.pac_url = string_member(*doc, "pac");
    out.legacy.bypass = string_member(*doc, "bypass");
    out.kiv_pac = string_member(*doc, "kiv_pac");
    if (const Json* list = find_member(*doc, "connections"); list && list->is_array()) {
        for (const Json& entry : *list) {
            // One bad entry is skipped and the other connections are still loaded.
            if (!entry.is_object()) continue;
            out.connections.push_back(
                {string_member(entry, "name"),
                 ConnectionOptions{number_of(entry, "flags"), string_member(entry, "server"),
                                   string_member(entry, "bypass"), string_member(entry, "pac")}});
        }
    }
    return out;
}

Status save_proxy_backup(const ProxyBackup& backup) {
    Json connections = Json::array();
    for (const ConnectionBackup& entry : backup.connections) {
        connections.push_back({{"name", entry.name},
                               {"flags", entry.options.flags},
                               {"server", entry.options.server},
                               {"bypass", entry.options.bypass},
                               {"pac", entry.options.pac_url}});
    }
    // `enable` is written as 1 or 0 rather than true or false because the loader accepts only
    // numbers.
    const Json doc = {{"enable", backup.legacy.enable ? 1 : 0}, {"server", backup.legacy.server},
                      {"pac", backup.legacy.pac_url},           {"bypass", backup.legacy.bypass},
                      {"connections", std::move(connections)},  {"kiv_pac", backup.kiv_pac}};
    return create_file_atomic(proxy_backup_path(), write_json(doc, REPLY_JSON));
}

void clear_proxy_backup() {
    std::error_code ignored;  // a backup left behind only means the next restore writes it again
    fs::remove(proxy_backup_path(), ignored);
}

}  // namespace kiv::trackers
