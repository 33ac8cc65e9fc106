/*
 * Turns the YAML settings file into an EngineConfig: the merged JSON document and the typed
 * settings read from it. The text is parsed, laid over the built-in defaults and then read into
 * the typed form, and faults found on the way are gathered in one list and logged. A file that
 * cannot be used gives the defaults, so loading does not stop the program. The two load_config()
 * forms share this path and differ in how they tell of a missing file.
 */
#include "core/settings/settings.h"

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

// Taken from a default-built struct, so the document and the typed settings start from the same
// values.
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
        {"pause_hold_seconds", p.pause_hold_seconds},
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

using Faults = std::vector<SettingsFault>;

// Absent and null values are unset, not wrong.
const Json* set_value(const Json& mapping, std::string_view key) {
    const Json* value = find_member(mapping, key);
    return value == nullptr || value->is_null() ? nullptr : value;
}

// Top-level keys of the file replace the defaults whole; `performance` is merged key by key.
Json merge_over_defaults(const Json& tree, Faults& faults) {
    Json config = default_config();
    // A mapping given in the file is not merged with its default: an empty `browser_protection`
    // loses `auto_enable`, while a `performance` holding just `log_level` keeps the other built-in
    // values.
    for (const auto& [key, value] : tree.items()) config[key] = value;
    // Starts again from the frozen defaults, because the loop above may have replaced
    // `performance` with the file's value.
    Json performance = frozen_defaults().at("performance");
    if (const Json* file_performance = set_value(tree, "performance")) {
        if (file_performance->is_object()) {
            for (const auto& [key, value] : file_performance->items()) performance[key] = value;
        } else {
            // A list or plain value cannot be merged, so it is named as a fault and the defaults
            // take its place in the document.
            faults.push_back({"performance", file_performance->dump() + " is not a mapping",
                              "the built-in performance settings"});
        }
    }
    config["performance"] = std::move(performance);
    return config;
}

struct SettingsRead {
    Json document;
    Faults faults;
};

SettingsRead read_document(std::string_view text) {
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
    read.document = merge_over_defaults(tree.value, read.faults);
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
        // Loading the same faulty text twice warns once, and an edited text that still has faults
        // warns again. Just the last reported text is kept, so going back to an earlier one also
        // warns.
        if (!fresh && entry->second == text) return;
        entry->second = text;
    }
    const auto logger = log::get("settings");
    for (const SettingsFault& fault : faults) {
        const std::string where = fault.key.empty() ? std::string() : fault.key + ": ";
        logger->warn("Settings file {}: {}{}; using {}", path.string(), where, fault.wrong,
                     fault.used);
    }
}

EngineConfig config_from_file(const fs::path& path, std::string_view text) {
    SettingsRead read = read_document(text);
    EngineConfig config;
    // Adds its own faults to those of the merge, and must come before the document is moved out on
    // the next line.
    config.settings = read_settings(read.document, &read.faults);
    config.document = std::move(read.document);
    report(path, text, read.faults);
    return config;
}

}  // namespace

EngineConfig::EngineConfig(Json merged) : document(std::move(merged)) {
    // Reads the member, as `merged` has been moved from by now. Without a fault list here, faults
    // in the document are not reported.
    settings = read_settings(document);
}

Json default_config() { return frozen_defaults(); }

EngineConfig load_config() {
    const fs::path path = config_path();
    const std::optional<std::string> text = read_file(path);
    // The defaults returned below become a full EngineConfig through its constructor from JSON.
    if (!text) {
        // Asked for by name, a file that is not there is news; the usual file may be absent.
        if (config_path_named()) {
            report(
                path, {},
                {{"KIV_CONFIG", "names this file, which cannot be read", "the built-in settings"}});
        }
        return default_config();
    }
    return config_from_file(path, *text);
}

// For a caller that names the file and wants the outcome. The flag tells whether the text could be
// read, not whether it was valid: broken YAML still gives true, with the defaults inside and the
// fault logged.
ConfigLoad load_config(const fs::path& path) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    // When the check itself fails, for example for lack of access, the file is not called missing;
    // it falls through to the "could not read" answer.
    if (!exists && !ec)
        return {false, default_config(), "Settings file not found: " + path.string()};
    const std::optional<std::string> text = exists ? read_file(path) : std::nullopt;
    if (!text) return {false, default_config(), "Could not read settings file: " + path.string()};
    return {true, config_from_file(path, *text), {}};
}

void configure_logging(const EngineConfig& config) {
    const std::string word = to_upper_ascii(config.settings.performance.log_level);
    // A word that is no known level counts as info.
    const log::Level root = log::parse_level(word).value_or(log::Level::info);
    std::map<std::string, log::Level> fixed;
    // At debug the map stays empty and these loggers follow the root. At other levels they are
    // pinned, so `dns_resolver` stays at info even when the root is set to warning.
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
