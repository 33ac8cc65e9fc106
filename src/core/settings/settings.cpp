#include "core/settings/settings.h"

#include <cmath>
#include <limits>
#include <map>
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

// Top-level keys of the file replace the defaults whole; `performance` is merged key by key.
EngineConfig merge_over_defaults(const Json& tree) {
    EngineConfig config = default_config();
    if (!tree.is_object() || tree.empty()) return config;
    for (const auto& [key, value] : tree.items()) config[key] = value;
    Json performance = frozen_defaults().at("performance");
    if (const Json* file_performance = find_member(tree, "performance");
        file_performance != nullptr && file_performance->is_object()) {
        for (const auto& [key, value] : file_performance->items()) performance[key] = value;
    }
    config["performance"] = std::move(performance);
    return config;
}

EngineConfig config_from_text(std::string_view text) {
    // The emptiness test trims; the parse keeps the text whole, so a document indented as a
    // whole keeps its shape.
    if (trim_view(text).empty()) return default_config();
    const YamlTree tree = parse_yaml(text);
    if (!tree.ok) return default_config();
    return merge_over_defaults(tree.value);
}

const Json* member_of(const EngineConfig& config, std::string_view section, std::string_view key) {
    const Json* mapping = find_member(config, section);
    if (mapping == nullptr || !mapping->is_object()) return nullptr;
    return find_member(*mapping, key);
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

int port_or(const EngineConfig& config, std::string_view key, int fallback) {
    const Json* value = find_member(config, key);
    if (value == nullptr || !(value->is_number_integer())) return fallback;
    return whole_number(value, 1, 65535).value_or(fallback);
}

void read_positive(const Json& mapping, std::string_view key, double& field) {
    if (const auto number = positive_number(find_member(mapping, key))) field = *number;
}

void read_positive(const Json& mapping, std::string_view key, int& field) {
    if (const auto number =
            whole_number(find_member(mapping, key), 1, std::numeric_limits<int>::max())) {
        field = *number;
    }
}

}  // namespace

EngineConfig default_config() { return frozen_defaults(); }

EngineConfig load_config() {
    const std::optional<std::string> text = read_file(config_path());
    if (!text) return default_config();
    return config_from_text(*text);
}

ConfigLoad load_config(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (!exists && !ec)
        return {false, default_config(), "Settings file not found: " + path.string()};
    const std::optional<std::string> text = exists ? read_file(path) : std::nullopt;
    if (!text) return {false, default_config(), "Could not read settings file: " + path.string()};
    return {true, config_from_text(*text), {}};
}

int dns_port(const EngineConfig& config) { return port_or(config, "dns_port", DEFAULT_DNS_PORT); }

int block_page_port(const EngineConfig& config) {
    const Json* value = find_member(config, "block_page_port");
    if (value == nullptr || !value->is_number_integer()) return 80;
    return whole_number(value, 0, 65535).value_or(80);
}

std::vector<std::string> proxy_allowed_targets(const EngineConfig& config) {
    std::vector<std::string> out;
    const Json* value = find_member(config, "proxy_allowed_targets");
    if (value == nullptr || !value->is_array()) return out;
    for (const auto& entry : *value)
        if (entry.is_string()) out.push_back(entry.get<std::string>());
    return out;
}

int proxy_port(const EngineConfig& config) {
    return port_or(config, "proxy_port", DEFAULT_PROXY_PORT);
}

int dashboard_port(const EngineConfig& config) {
    return port_or(config, "dashboard_port", DEFAULT_DASHBOARD_PORT);
}

PerformanceSettings performance_settings(const EngineConfig& config) {
    PerformanceSettings p;
    const Json* mapping = find_member(config, "performance");
    if (mapping == nullptr || !mapping->is_object()) return p;
    if (const Json* level = find_member(*mapping, "log_level");
        level != nullptr && level->is_string()) {
        p.log_level = level->get<std::string>();
    }
    read_positive(*mapping, "event_flush_seconds", p.event_flush_seconds);
    read_positive(*mapping, "event_queue_max", p.event_queue_max);
    read_positive(*mapping, "doh_timeout_seconds", p.doh_timeout_seconds);
    read_positive(*mapping, "dns_cache_ttl_seconds", p.dns_cache_ttl_seconds);
    read_positive(*mapping, "ui_poll_seconds", p.ui_poll_seconds);
    read_positive(*mapping, "ui_poll_hidden_seconds", p.ui_poll_hidden_seconds);
    read_positive(*mapping, "look_cap_per_min", p.look_cap_per_min);
    return p;
}

bool browser_protection_auto_enable(const EngineConfig& config) {
    const Json* value = member_of(config, "browser_protection", "auto_enable");
    return value == nullptr || !value->is_boolean() || value->get<bool>();
}

std::optional<std::string> hold_quiet_mode_default(const EngineConfig& config) {
    const Json* value = member_of(config, "hold", "quiet_mode_default");
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::string sealed_box_entropy(const EngineConfig& config) {
    const Json* value = find_member(config, "sealed_box_entropy");
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
        return std::string(DEFAULT_SEALED_BOX_ENTROPY);
    }
    return value->get<std::string>();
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

}  // namespace kiv::core
