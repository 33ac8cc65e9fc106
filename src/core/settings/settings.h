// Loading the settings of a run: config/settings.yaml merged over the built-in defaults and read
// once into its record (settings_record.h), and the log levels they set. Loading is pure over
// values and safe from any thread; an EngineConfig shared between threads is guarded by its
// owner.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/settings/settings_record.h"

namespace kiv::core {

// The settings of a run: the merged document (the settings file's YAML tree over the defaults)
// and its typed record, read once from it. Parts read `settings`; `document` is only for what
// is served or written whole (the local API serves it, the engine writes its chosen ports into
// it, the list manager keeps its own copy of the category switches). Whoever changes the
// document makes the config again from it, so the record never goes stale.
struct EngineConfig {
    EngineConfig() = default;  // an empty document: the record's built-in values
    // Reads the record silently; the load names the faults. Implicit, so a document can stand
    // wherever a config is wanted.
    EngineConfig(Json document);  // NOLINT(google-explicit-constructor)

    Json document = Json::object();
    Settings settings;
};

// Loggers of the local API's HTTP server; they stay at WARNING unless the level is DEBUG.
inline constexpr std::string_view HTTP_SERVER_LOGGER = "http_server";
inline constexpr std::string_view HTTP_ACCESS_LOGGER = "http_access";

// A fresh copy of the built-in defaults, as a document.
Json default_config();

// The settings file of config_path() over the defaults. A file that is missing, unreadable,
// empty, unparsable, not a mapping or an empty mapping gives the defaults. A file that does not
// parse or is not a mapping, each value the record cannot take as written and each unknown key
// is named in one WARNING line of the "settings" logger (file, key, what is wrong, what is used
// instead), once for each text of the file; so is a KIV_CONFIG that names no file.
EngineConfig load_config();

struct ConfigLoad {
    bool ok = false;
    EngineConfig config;  // the defaults when !ok
    std::string error;    // names the path: "Settings file not found: /x/settings.yaml"
};

// The named file over the defaults; a missing or unreadable file is an error. Any other fault
// of the file gives the defaults and its WARNING lines, as load_config() does.
ConfigLoad load_config(const std::filesystem::path& path);

// Sets the log levels from `performance.log_level` (upper-cased; an unknown word gives INFO).
// At any level but DEBUG the DNS server and proxy loggers are held at INFO and the HTTP
// server's at WARNING; at DEBUG they follow the root.
void configure_logging(const EngineConfig& config);

}  // namespace kiv::core
