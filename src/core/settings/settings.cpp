#include "core/settings/settings.h"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include "common/logging.h"
#include "common/text.h"
#include "core/settings/folders.h"
#include "core/settings/yaml_tree.h"
#include "platform/atomic_file.h"

namespace kiv::core {
namespace fs = std::filesystem;
namespace {

Json performance_defaults() {
    const PerformanceSettings p;
    return {
        {"log_level", p.log_level},
        {"event_flush_seconds", p.event_flush_seconds},
        {"event_queue_max", p.event_queue_max},
        {"doh_timeout_seconds", p.doh_timeout_seconds},
        {"dns_cache_ttl_seconds", p.dns_cache_ttl_seconds},
        {"ui_poll_seconds", p.ui_poll_seconds},
        {"ui_poll_hidden_seconds", p.ui_poll_hidden_seconds},
        {"look_cap_per_min", p.look_cap_per_min},
        {"proxy_relay_threads", p.proxy_relay_threads},
    };
}

// Built once and only ever copied out, so no caller can change the defaults.
const Json& frozen_defaults() {
    static const Json defaults = {
        {"dns_port", DEFAULT_DNS_PORT},
        {"proxy_port", DEFAULT_PROXY_PORT},
        {"dashboard_port", DEFAULT_DASHBOARD_PORT},
        {"upstream_doh", "https://1.1.1.1/dns-query"},
        {"upstream_doh_fallbacks", Json::array({"https://9.9.9.9/dns-query"})},
        {"event_retention_days", 14},
        {"browser_protection", {{"auto_enable", true}}},
        {"performance", performance_defaults()},
        {"threat_feed_refresh_hours", 6},
        {"blocklist_refresh_hours", 48},
        {"scamadviser_api_key", ""},
        {"hold", Json::object()},
        {"sealed_box_entropy", DEFAULT_SEALED_BOX_ENTROPY},
    };
    return defaults;
}

// One value a reader could not use, or a file it could not read as settings: which key ("" for
// the whole file), what was wrong with it and what is used instead.
struct Fault {
    std::string key;
    std::string wrong;
    std::string used;
};
// Readers given none stay silent.
using Faults = std::vector<Fault>;

void note(Faults* faults, std::string key, std::string wrong, std::string used) {
    if (faults != nullptr) faults->push_back({std::move(key), std::move(wrong), std::move(used)});
}

// Absent and null values are unset, not wrong.
const Json* set_value(const Json& mapping, std::string_view key) {
    const Json* value = find_member(mapping, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

// Top-level keys of the file replace the defaults whole; `performance` is merged key by key.
EngineConfig merge_over_defaults(const Json& tree, Faults* faults) {
    EngineConfig config = default_config();
    for (const auto& [key, value] : tree.items()) config[key] = value;
    Json performance = frozen_defaults().at("performance");
    if (const Json* file_performance = set_value(tree, "performance")) {
        if (file_performance->is_object()) {
            for (const auto& [key, value] : file_performance->items()) performance[key] = value;
        } else {
            note(faults, "performance", file_performance->dump() + " is not a mapping",
                 "the built-in performance settings");
        }
    }
    config["performance"] = std::move(performance);
    return config;
}

// The mapping `section` of the config; one that is set but is not a mapping is a fault.
const Json* section_of(const EngineConfig& config, std::string_view section, Faults* faults,
                       std::string_view used) {
    const Json* mapping = set_value(config, section);
    if (mapping == nullptr || mapping->is_object()) return mapping;
    note(faults, std::string(section), mapping->dump() + " is not a mapping", std::string(used));
    return nullptr;
}

std::optional<double> positive_number(const Json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number) || number <= 0) return std::nullopt;
    return number;
}

std::optional<int> whole_number(const Json* value, double low, double high) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number) || number != std::floor(number) || number < low || number > high) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// A port is written as an integer: 40000.0 is not one.
int port_in(const EngineConfig& config, std::string_view key, int low, int fallback,
            Faults* faults) {
    const Json* value = set_value(config, key);
    if (value == nullptr) return fallback;
    if (value->is_number_integer()) {
        if (const auto port = whole_number(value, low, 65535)) return *port;
    }
    note(faults, std::string(key),
         value->dump() + " is not a port from " + std::to_string(low) + " to 65535",
         std::to_string(fallback));
    return fallback;
}

int port_or(const EngineConfig& config, std::string_view key, int fallback, Faults* faults) {
    return port_in(config, key, 1, fallback, faults);
}

int block_page_port_of(const EngineConfig& config, Faults* faults) {
    return port_in(config, "block_page_port", 0, 80, faults);
}

std::vector<std::string> allowed_targets_of(const EngineConfig& config, Faults* faults) {
    std::vector<std::string> out;
    const Json* value = set_value(config, "proxy_allowed_targets");
    if (value == nullptr) return out;
    if (!value->is_array()) {
        note(faults, "proxy_allowed_targets", value->dump() + " is not a list", "none");
        return out;
    }
    for (const auto& entry : *value) {
        if (entry.is_string()) {
            out.push_back(entry.get<std::string>());
        } else {
            note(faults, "proxy_allowed_targets", "the entry " + entry.dump() + " is not text",
                 "the list without it");
        }
    }
    return out;
}

std::vector<std::string> doh_endpoints_of(const EngineConfig& config, Faults* faults) {
    const Json& defaults = frozen_defaults();
    const std::string builtin_primary = defaults.at("upstream_doh").get<std::string>();
    const std::string builtin_fallback =
        defaults.at("upstream_doh_fallbacks").at(0).get<std::string>();
    std::vector<std::string> endpoints;
    const Json* primary = set_value(config, "upstream_doh");
    if (primary != nullptr && primary->is_string()) {
        endpoints.push_back(primary->get<std::string>());
    } else {
        if (primary != nullptr)
            note(faults, "upstream_doh", primary->dump() + " is not text", builtin_primary);
        endpoints.push_back(builtin_primary);
    }
    const Json* fallbacks = set_value(config, "upstream_doh_fallbacks");
    if (fallbacks != nullptr && fallbacks->is_array()) {
        // Written empty: the person wants no fallback, so none is slipped in.
        if (fallbacks->empty()) return endpoints;
        if (fallbacks->front().is_string()) {
            endpoints.push_back(fallbacks->front().get<std::string>());
            return endpoints;
        }
        note(faults, "upstream_doh_fallbacks",
             "the first entry " + fallbacks->front().dump() + " is not text", builtin_fallback);
    } else if (fallbacks != nullptr) {
        note(faults, "upstream_doh_fallbacks", fallbacks->dump() + " is not a list",
             builtin_fallback);
    }
    endpoints.push_back(builtin_fallback);
    return endpoints;
}

std::string performance_key(std::string_view key) { return "performance." + std::string(key); }

void read_positive(const Json& mapping, std::string_view key, double& field, Faults* faults) {
    const Json* value = set_value(mapping, key);
    if (value == nullptr) return;
    if (const auto number = positive_number(value)) {
        field = *number;
    } else {
        note(faults, performance_key(key), value->dump() + " is not a number above 0",
             Json(field).dump());
    }
}

void read_positive(const Json& mapping, std::string_view key, int& field, Faults* faults) {
    const Json* value = set_value(mapping, key);
    if (value == nullptr) return;
    if (const auto number = whole_number(value, 1, std::numeric_limits<int>::max())) {
        field = *number;
    } else {
        note(faults, performance_key(key), value->dump() + " is not a whole number above 0",
             std::to_string(field));
    }
}

PerformanceSettings performance_of(const EngineConfig& config, Faults* faults) {
    PerformanceSettings p;
    const Json* mapping = section_of(config, "performance", faults, "the built-in values");
    if (mapping == nullptr) return p;
    if (const Json* level = set_value(*mapping, "log_level")) {
        if (level->is_string()) p.log_level = level->get<std::string>();
        if (!level->is_string() || !log::parse_level(to_upper_ascii(p.log_level))) {
            note(faults, "performance.log_level",
                 level->dump() + " names no level (DEBUG, INFO, WARNING or ERROR)", "INFO");
        }
    }
    read_positive(*mapping, "event_flush_seconds", p.event_flush_seconds, faults);
    read_positive(*mapping, "event_queue_max", p.event_queue_max, faults);
    read_positive(*mapping, "doh_timeout_seconds", p.doh_timeout_seconds, faults);
    read_positive(*mapping, "dns_cache_ttl_seconds", p.dns_cache_ttl_seconds, faults);
    read_positive(*mapping, "ui_poll_seconds", p.ui_poll_seconds, faults);
    read_positive(*mapping, "ui_poll_hidden_seconds", p.ui_poll_hidden_seconds, faults);
    read_positive(*mapping, "look_cap_per_min", p.look_cap_per_min, faults);
    read_positive(*mapping, "proxy_relay_threads", p.proxy_relay_threads, faults);
    return p;
}

bool auto_enable_of(const EngineConfig& config, Faults* faults) {
    const Json* mapping = section_of(config, "browser_protection", faults, "auto_enable true");
    const Json* value = mapping == nullptr ? nullptr : set_value(*mapping, "auto_enable");
    if (value == nullptr) return true;
    if (value->is_boolean()) return value->get<bool>();
    note(faults, "browser_protection.auto_enable", value->dump() + " is not true or false", "true");
    return true;
}

std::optional<std::string> quiet_mode_of(const EngineConfig& config, Faults* faults) {
    const Json* mapping = section_of(config, "hold", faults, "no quiet mode default");
    const Json* value = mapping == nullptr ? nullptr : set_value(*mapping, "quiet_mode_default");
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) {
        note(faults, "hold.quiet_mode_default", value->dump() + " is not text", "none");
        return std::nullopt;
    }
    if (value->get_ref<const std::string&>().empty()) return std::nullopt;
    return value->get<std::string>();
}

std::string entropy_of(const EngineConfig& config, Faults* faults) {
    const Json* value = set_value(config, "sealed_box_entropy");
    if (value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty())
        return value->get<std::string>();
    // The label mixes into every sealed box: named, never written out.
    if (value != nullptr) {
        note(faults, "sealed_box_entropy",
             value->is_string() ? "the value is empty" : "the value is not text",
             "the built-in label");
    }
    return std::string(DEFAULT_SEALED_BOX_ENTROPY);
}

WitnessSettings witness_of(const EngineConfig& config, Faults* faults) {
    WitnessSettings w;
    const Json* mapping = section_of(config, "witness", faults, "the built-in witness settings");
    if (mapping == nullptr) return w;
    if (const Json* include = set_value(*mapping, "network_include")) {
        if (include->is_boolean()) {
            w.network_include = include->get<bool>();
        } else {
            note(faults, "witness.network_include", include->dump() + " is not true or false",
                 "false");
        }
    }
    if (const Json* url = set_value(*mapping, "transparency_log_url")) {
        if (url->is_string() && !url->get_ref<const std::string&>().empty()) {
            w.transparency_log_url = url->get<std::string>();
        } else {
            note(faults, "witness.transparency_log_url", url->dump() + " is not an address",
                 w.transparency_log_url);
        }
    }
    return w;
}

fs::path absolute_path_of(const Json& mapping, std::string_view key, Faults* faults) {
    const Json* value = set_value(mapping, key);
    if (value == nullptr) return {};
    if (value->is_string()) {
        const fs::path path(value->get<std::string>());
        if (path.empty() || path.is_absolute()) return path;
    }
    note(faults, "local_model." + std::string(key), value->dump() + " is not an absolute path",
         "no local model");
    return {};
}

LocalModelFiles local_model_files_of(const EngineConfig& config, Faults* faults) {
    const Json* mapping = section_of(config, "local_model", faults, "no local model");
    if (mapping == nullptr) return {};
    return {absolute_path_of(*mapping, "tool_path", faults),
            absolute_path_of(*mapping, "model_path", faults)};
}

// Runs every reader over the merged settings to collect what they could not use.
void note_value_faults(const EngineConfig& config, Faults& faults) {
    port_or(config, "dns_port", DEFAULT_DNS_PORT, &faults);
    port_or(config, "proxy_port", DEFAULT_PROXY_PORT, &faults);
    port_or(config, "dashboard_port", DEFAULT_DASHBOARD_PORT, &faults);
    block_page_port_of(config, &faults);
    allowed_targets_of(config, &faults);
    doh_endpoints_of(config, &faults);
    performance_of(config, &faults);
    auto_enable_of(config, &faults);
    quiet_mode_of(config, &faults);
    entropy_of(config, &faults);
    witness_of(config, &faults);
    local_model_files_of(config, &faults);
}

struct SettingsRead {
    EngineConfig config;
    Faults faults;
};

SettingsRead read_settings(std::string_view text) {
    // The emptiness test trims; the parse keeps the text whole, so a document indented as a
    // whole keeps its shape.
    if (trim_view(text).empty()) return {default_config(), {}};
    const Result<Json> tree = parse_yaml(text);
    if (!tree.ok()) {
        return {default_config(),
                {{"", "the file is not valid YAML (" + tree.status.detail + ")",
                  "the built-in settings"}}};
    }
    // An empty document or mapping sets nothing.
    if (tree.value.is_null() || (tree.value.is_object() && tree.value.empty()))
        return {default_config(), {}};
    if (!tree.value.is_object()) {
        return {default_config(),
                {{"", "the file is not a mapping of settings", "the built-in settings"}}};
    }
    SettingsRead read;
    read.config = merge_over_defaults(tree.value, &read.faults);
    note_value_faults(read.config, read.faults);
    return read;
}

// Names each fault in a WARNING line, once for each text of a file: the readers that load the
// settings again and again (the page-look budget) do not repeat them.
void report(const fs::path& path, std::string_view text, const Faults& faults) {
    if (faults.empty()) return;
    static std::mutex mutex;
    static std::map<std::string, std::string> reported;  // path -> the text last reported
    {
        std::lock_guard lock(mutex);
        auto [entry, fresh] = reported.try_emplace(path.string(), text);
        if (!fresh && entry->second == text) return;
        entry->second = text;
    }
    const auto logger = log::get("settings");
    for (const Fault& fault : faults) {
        const std::string where = fault.key.empty() ? std::string() : fault.key + ": ";
        logger->warn("Settings file {}: {}{}; using {}", path.string(), where, fault.wrong,
                     fault.used);
    }
}

EngineConfig config_from_file(const fs::path& path, std::string_view text) {
    SettingsRead read = read_settings(text);
    report(path, text, read.faults);
    return std::move(read.config);
}

}  // namespace

EngineConfig default_config() { return frozen_defaults(); }

EngineConfig load_config() {
    const fs::path path = config_path();
    const std::optional<std::string> text = read_file(path);
    if (!text) return default_config();
    return config_from_file(path, *text);
}

ConfigLoad load_config(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (!exists && !ec)
        return {false, default_config(), "Settings file not found: " + path.string()};
    const std::optional<std::string> text = exists ? read_file(path) : std::nullopt;
    if (!text) return {false, default_config(), "Could not read settings file: " + path.string()};
    return {true, config_from_file(path, *text), {}};
}

int dns_port(const EngineConfig& config) {
    return port_or(config, "dns_port", DEFAULT_DNS_PORT, nullptr);
}

int block_page_port(const EngineConfig& config) { return block_page_port_of(config, nullptr); }

std::vector<std::string> proxy_allowed_targets(const EngineConfig& config) {
    return allowed_targets_of(config, nullptr);
}

int proxy_port(const EngineConfig& config) {
    return port_or(config, "proxy_port", DEFAULT_PROXY_PORT, nullptr);
}

int dashboard_port(const EngineConfig& config) {
    return port_or(config, "dashboard_port", DEFAULT_DASHBOARD_PORT, nullptr);
}

std::vector<std::string> upstream_doh_endpoints(const EngineConfig& config) {
    return doh_endpoints_of(config, nullptr);
}

PerformanceSettings performance_settings(const EngineConfig& config) {
    return performance_of(config, nullptr);
}

bool browser_protection_auto_enable(const EngineConfig& config) {
    return auto_enable_of(config, nullptr);
}

std::optional<std::string> hold_quiet_mode_default(const EngineConfig& config) {
    return quiet_mode_of(config, nullptr);
}

std::string sealed_box_entropy(const EngineConfig& config) { return entropy_of(config, nullptr); }

WitnessSettings witness_settings(const EngineConfig& config) { return witness_of(config, nullptr); }
LocalModelFiles local_model_files(const EngineConfig& config) {
    return local_model_files_of(config, nullptr);
}

void configure_logging(const EngineConfig& config) {
    const std::string word = to_upper_ascii(performance_settings(config).log_level);
    const log::Level root = log::parse_level(word).value_or(log::Level::info);
    std::map<std::string, log::Level> fixed;
    if (root != log::Level::debug) {
        fixed = {
            {"dns_resolver", log::Level::info},
            {"proxy", log::Level::info},
            {std::string(HTTP_SERVER_LOGGER), log::Level::warning},
            {std::string(HTTP_ACCESS_LOGGER), log::Level::warning},
        };
    }
    log::set_levels(root, std::move(fixed));
}

OutsideServices outside_services(const EngineConfig& config) {
    const auto text = [&](std::string_view key, std::string_view built_in) {
        const Json* value = set_value(config, key);
        if (value != nullptr && value->is_string() && !trim(value->get<std::string>()).empty())
            return trim(value->get<std::string>());
        return std::string(built_in);
    };
    const Json* key = set_value(config, "scamadviser_api_key");
    return {
        .reputation_key = key != nullptr && key->is_string() ? key->get<std::string>() : "",
        .reputation_api_url = text("reputation_api_url", "https://api.scamadviser.cloud"),
        .rdap_bootstrap_url = text("rdap_bootstrap_url", "https://data.iana.org/rdap/dns.json"),
        .favicon_url = text("favicon_url", "https://icons.duckduckgo.com"),
        .favicon_fallback_url = text("favicon_fallback_url", "https://www.google.com"),
    };
}

}  // namespace kiv::core
