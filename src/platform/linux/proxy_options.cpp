// The option lists and the notices in one JSON file under the platform folder:
// {"connections": [{"name", "flags", "server", "bypass", "pac_url"}...], "notices": [...]}.
// Every change locks, re-reads and replaces the file whole, as the hive does.
#include "platform/proxy_options.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>

#include "common/json.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "platform/linux/lock_file.h"
#include "platform/program_folders.h"

namespace kiv::platform::proxy {
namespace {
namespace fs = std::filesystem;
using linux_backend::LockFile;

constexpr std::size_t NOTICES_KEPT = 256;
constexpr std::array<std::string_view, 4> NOTICE_NAMES = {
    "proxy_settings_changed", "settings_changed", "refresh", "broadcast"};

fs::path folder() { return data_folder() / "platform"; }
fs::path file_path() { return folder() / "proxy_options.json"; }

Json load() {
    const std::optional<std::string> text = read_file(file_path());
    std::optional<Json> doc = text ? parse_json(*text) : std::nullopt;
    if (!doc || !doc->is_object()) doc = Json::object();
    for (const char* list : {"connections", "notices"}) {
        if (!(*doc)[list].is_array()) (*doc)[list] = Json::array();
    }
    return *doc;
}

Json* find_connection(Json& doc, std::string_view name) {
    for (Json& entry : doc["connections"]) {
        if (iequals_ascii(string_member(entry, "name"), name)) return &entry;
    }
    return nullptr;
}

// Runs `change` on the file's document under the lock and writes it back.
Status update(const std::function<void(Json&)>& change) {
    if (!make_private_dirs(folder()))
        return Status::failure(ErrorCode::cant_write, "cannot make the platform folder");
    auto lock = LockFile::lock(folder() / "proxy_options.lock", true);
    if (!lock.ok()) return lock.status;
    Json doc = load();
    change(doc);
    return write_file_atomic(file_path(), write_json(doc, REPLY_JSON));
}

}  // namespace

std::vector<std::string> connection_names() {
    std::vector<std::string> names = {""};
    const Json doc = load();
    for (const Json& entry : doc["connections"]) {
        std::string name = string_member(entry, "name");
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

Result<ConnectionOptions> query(std::string_view connection) {
    if (auto fault = faults::check("proxy_options.query")) return {*fault, {}};
    Json doc = load();
    const Json* entry = find_connection(doc, connection);
    if (!entry) {
        if (connection.empty()) return {};
        return {Status::failure(ErrorCode::file_not_found, "no such connection"), {}};
    }
    Result<ConnectionOptions> out;
    const Json* flags = find_member(*entry, "flags");
    out.value.flags = flags && flags->is_number_unsigned() ? flags->get<std::uint32_t>() : 0;
    out.value.server = string_member(*entry, "server");
    out.value.bypass = string_member(*entry, "bypass");
    out.value.pac_url = string_member(*entry, "pac_url");
    return out;
}

Status set(std::string_view connection, const ConnectionOptions& options) {
    if (auto fault = faults::check("proxy_options.set")) return *fault;
    return update([&](Json& doc) {
        Json entry = {{"name", std::string(connection)},
                      {"flags", options.flags},
                      {"server", options.server},
                      {"bypass", options.bypass},
                      {"pac_url", options.pac_url}};
        if (Json* found = find_connection(doc, connection)) {
            entry["name"] = string_member(*found, "name");
            *found = std::move(entry);
        } else {
            doc["connections"].push_back(std::move(entry));
        }
    });
}

Status notify(Notice notice) {
    if (auto fault = faults::check("proxy_options.notify")) return *fault;
    return update([&](Json& doc) {
        Json& notices = doc["notices"];
        notices.push_back(std::string(NOTICE_NAMES[static_cast<std::size_t>(notice)]));
        while (notices.size() > NOTICES_KEPT) notices.erase(notices.begin());
    });
}

std::vector<Notice> recorded_notices() {
    std::vector<Notice> out;
    const Json doc = load();
    for (const Json& name : doc["notices"]) {
        if (!name.is_string()) continue;
        const auto it =
            std::find(NOTICE_NAMES.begin(), NOTICE_NAMES.end(), name.get<std::string>());
        if (it != NOTICE_NAMES.end()) out.push_back(static_cast<Notice>(it - NOTICE_NAMES.begin()));
    }
    return out;
}

}  // namespace kiv::platform::proxy
