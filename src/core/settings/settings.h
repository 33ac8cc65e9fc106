// The settings of a run: config/settings.yaml merged over the built-in defaults, readers for the
// values read most, and the log levels they set. Loading and reading are pure over values and
// safe from any thread; an EngineConfig shared between threads is guarded by its owner.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::core {

// The merged settings: the settings file's YAML tree over the defaults, kept as the document
// itself rather than a record. Its keys are open (a person's file may carry keys a later part
// reads), the local API serves it whole, and each key's shape rule (a wrong shape counts as
// absent) belongs to its reader. Read it through readers that give typed values: those below,
// or a subsystem's own (the DoH client's settings_from_config).
using EngineConfig = Json;

inline constexpr int DEFAULT_DNS_PORT = 51234;
inline constexpr int DEFAULT_PROXY_PORT = 51235;
inline constexpr int DEFAULT_DASHBOARD_PORT = 8000;
// The fixed label mixed into every sealed box; a changed label leaves existing boxes unreadable.
inline constexpr std::string_view DEFAULT_SEALED_BOX_ENTROPY = "MoxTrellisW.k7";

// Loggers of the local API's HTTP server; they stay at WARNING unless the level is DEBUG.
inline constexpr std::string_view HTTP_SERVER_LOGGER = "http_server";
inline constexpr std::string_view HTTP_ACCESS_LOGGER = "http_access";

// The `performance` mapping as typed values; the member defaults are the built-in ones.
struct PerformanceSettings {
    std::string log_level = "INFO";
    double event_flush_seconds = 45.0;
    int event_queue_max = 2000;
    double doh_timeout_seconds = 2.5;
    int dns_cache_ttl_seconds = 60;
    int ui_poll_seconds = 30;
    int ui_poll_hidden_seconds = 90;
    int look_cap_per_min = 8;
    // Most threads that copy the proxy's tunnels; the pool takes one per core beyond the first,
    // up to this.
    int proxy_relay_threads = 4;
};

// The `witness` mapping: where a bank note's claim hash may go beyond this PC. Not among the
// built-in defaults; an absent mapping gives these member defaults.
struct WitnessSettings {
    // Off until the person agrees: every public entry names this installation's public key, so
    // the entries of one PC can be linked to each other.
    bool network_include = false;
    // Base address of the transparency log (the Rekor entries API): https, or plain http to a
    // loopback address only.
    std::string transparency_log_url = "https://rekor.sigstore.dev";
};

// `local_model`: the files of the optional local language model runner. Each is used only when
// written as an absolute path; the runner stays off while either is empty, and nothing is ever
// searched for.
struct LocalModelFiles {
    std::filesystem::path tool;   // `tool_path`: the command-line completion tool
    std::filesystem::path model;  // `model_path`: the model file
};

// A fresh copy of the built-in defaults.
EngineConfig default_config();

// The settings file of config_path() over the defaults. A file that is missing, unreadable,
// empty, unparsable, not a mapping or an empty mapping gives the defaults. A file that does not
// parse or is not a mapping, and each value a reader below cannot use, is named in a WARNING
// line of the "settings" logger (file, key, what is wrong, what is used instead), once for each
// text of the file.
EngineConfig load_config();

struct ConfigLoad {
    bool ok = false;
    EngineConfig config;  // the defaults when !ok
    std::string error;    // names the path: "Settings file not found: /x/settings.yaml"
};

// The named file over the defaults; a missing or unreadable file is an error. Any other fault
// of the file gives the defaults and its WARNING lines, as load_config() does.
ConfigLoad load_config(const std::filesystem::path& path);

// Readers: each gives the built-in value when the key is absent or has the wrong shape, silently
// (the load names the faults).
int dns_port(const EngineConfig& config);        // 1 to 65535
int proxy_port(const EngineConfig& config);      // 1 to 65535
int dashboard_port(const EngineConfig& config);  // 1 to 65535
// `block_page_port`: the port of the block-page sinkhole on 127.0.0.1 (0 lets the system
// choose), 80 when absent or not a port.
int block_page_port(const EngineConfig& config);
// `proxy_allowed_targets`: local addresses the proxy may open all the same (texts), empty by
// default.
std::vector<std::string> proxy_allowed_targets(const EngineConfig& config);
// The DNS-over-HTTPS endpoints: `upstream_doh`, then the first of `upstream_doh_fallbacks`. An
// empty fallback list means no fallback at all; an absent or misshapen one, the built-in one.
std::vector<std::string> upstream_doh_endpoints(const EngineConfig& config);
// Numbers must be finite and above zero; whole floats count for whole fields.
PerformanceSettings performance_settings(const EngineConfig& config);
// `browser_protection.auto_enable`: true unless it is the bool false.
bool browser_protection_auto_enable(const EngineConfig& config);
// `hold.quiet_mode_default` when it is non-empty text, as written.
std::optional<std::string> hold_quiet_mode_default(const EngineConfig& config);
// `sealed_box_entropy` when it is non-empty text, else the built-in label.
std::string sealed_box_entropy(const EngineConfig& config);
// `witness.network_include` when it is a bool; `witness.transparency_log_url` when it is
// non-empty text.
WitnessSettings witness_settings(const EngineConfig& config);

// The outside services Kiv names itself; a URL that is absent, blank or not text is the built-in
// one.
struct OutsideServices {
    std::string reputation_key;      // `scamadviser_api_key` as written; empty: no reputation look
    std::string reputation_api_url;  // `reputation_api_url`
    std::string rdap_bootstrap_url;  // `rdap_bootstrap_url`: the registries' RDAP bootstrap file
    std::string favicon_url;         // `favicon_url`, `favicon_fallback_url`: site icons
    std::string favicon_fallback_url;
};
OutsideServices outside_services(const EngineConfig& config);

// `local_model.tool_path` and `local_model.model_path` when each is an absolute path.
LocalModelFiles local_model_files(const EngineConfig& config);

// Sets the log levels from `performance.log_level` (upper-cased; an unknown word gives INFO).
// At any level but DEBUG the DNS server and proxy loggers are held at INFO and the HTTP
// server's at WARNING; at DEBUG they follow the root.
void configure_logging(const EngineConfig& config);

}  // namespace kiv::core
