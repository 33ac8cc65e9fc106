// The settings as a typed record, read once from the merged settings document. One table in
// settings_record.cpp knows every key: its shape, its range or words, the scheme rule of an
// address and its built-in value. Reading is pure over values and safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::core {

inline constexpr int DEFAULT_DNS_PORT = 51234;
inline constexpr int DEFAULT_PROXY_PORT = 51235;
inline constexpr int DEFAULT_DASHBOARD_PORT = 8000;
// The listeners only ever take a port of the dynamic range.
inline constexpr int LISTEN_PORT_LOW = 49152;
// The fixed label mixed into every sealed box; a changed label leaves existing boxes unreadable.
inline constexpr std::string_view DEFAULT_SEALED_BOX_ENTROPY = "MoxTrellisW.k7";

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
    // How long a DNS answer or a tunnel of a name the pool is judging waits for the pause verdict
    // before it goes on unpaused.
    double pause_hold_seconds = 0.05;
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

// The outside services Kiv names itself. Each address is https, or plain http to a loopback
// address (the fakes of tests); any other is the built-in one.
struct OutsideServices {
    std::string reputation_key;      // `scamadviser_api_key` as written; empty: no reputation look
    std::string reputation_api_url;  // `reputation_api_url`
    std::string rdap_bootstrap_url;  // `rdap_bootstrap_url`: the registries' RDAP bootstrap file
    std::string favicon_url;         // `favicon_url`, `favicon_fallback_url`: site icons
    std::string favicon_fallback_url;
};

// Every setting a part of Kiv reads, each already checked; the member defaults are the built-in
// values. Keys served or written whole (`categories`, `blocklists`, `threat_feeds`,
// `blocklist_sources`, `explainer`, `testing`) stay in the document.
struct Settings {
    int dns_port = DEFAULT_DNS_PORT;      // LISTEN_PORT_LOW to 65535
    int proxy_port = DEFAULT_PROXY_PORT;  // LISTEN_PORT_LOW to 65535
    int dashboard_port = DEFAULT_DASHBOARD_PORT;
    // The block-page sinkhole's port on 127.0.0.1; 0 lets the system choose.
    int block_page_port = 80;
    // Local addresses the proxy may open all the same.
    std::vector<std::string> proxy_allowed_targets;
    // `upstream_doh`, then the first of `upstream_doh_fallbacks` (none when that list is
    // written empty).
    std::vector<std::string> upstream_doh_endpoints = {"https://1.1.1.1/dns-query",
                                                       "https://9.9.9.9/dns-query"};
    std::string doh_extra_ca_file;  // an existing file, trimmed; empty: the system store only
    int event_retention_days = 14;  // 1 to 365
    double threat_feed_refresh_hours = 6;
    double blocklist_refresh_hours = 48;
    std::string blocklist_mode = "fast";  // "fast" or "deep"
    PerformanceSettings performance;
    bool browser_protection_auto_enable = true;
    std::optional<std::string> hold_quiet_mode_default;  // non-empty text as written
    std::string sealed_box_entropy = std::string(DEFAULT_SEALED_BOX_ENTROPY);
    WitnessSettings witness;
    OutsideServices outside = {
        .reputation_key = "",
        .reputation_api_url = "https://api.scamadviser.cloud",
        .rdap_bootstrap_url = "https://data.iana.org/rdap/dns.json",
        .favicon_url = "https://icons.duckduckgo.com",
        .favicon_fallback_url = "https://www.google.com",
    };
    LocalModelFiles local_model;
    bool notifications_desktop = true;  // `notifications.desktop`
};

// One value the record could not take as written: the key ("" for the whole file), what was
// wrong and the value used instead.
struct SettingsFault {
    std::string key;
    std::string wrong;
    std::string used;
};

// The record of a merged settings document. Absent and null values are unset and give the
// built-in value; every other value it cannot take as written is put right (clamped, or the
// built-in value) and, when `faults` is given, named there once.
Settings read_settings(const Json& document, std::vector<SettingsFault>* faults = nullptr);

}  // namespace kiv::core
