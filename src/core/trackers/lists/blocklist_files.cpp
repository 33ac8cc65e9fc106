/*
 * Names the files of the blocklists folder and converts their contents between text and
 * containers. Nothing here opens a file: callers pass in the text they read and store the text
 * they get. Host names are normalised on the way in, not on the way out. The parsers skip a bad
 * entry and keep the rest, and the two remember files also lose their expired rows on reading.
 */
#include "core/trackers/lists/blocklist_files.h"

#include "common/json_writer.h"
#include "common/text.h"
#include "core/settings/folders.h"
#include "core/trackers/verdict/host_match.h"

namespace kiv::trackers {
namespace fs = std::filesystem;

fs::path blocklists_dir() { return core::data_dir() / "blocklists"; }
fs::path custom_rules_path() { return blocklists_dir() / "custom_rules.txt"; }
fs::path approved_sites_path() { return blocklists_dir() / "approved_sites.txt"; }
fs::path cloaked_remember_path() { return blocklists_dir() / "cloaked_remember.json"; }
fs::path attack_remember_path() { return blocklists_dir() / "attack_remember.json"; }
fs::path crypto_miners_path() { return blocklists_dir() / "crypto_miners.txt"; }
fs::path privacy_shield_path() { return blocklists_dir() / "privacy_shield.txt"; }

// The set is sorted and free of duplicates, so equal rules give equal text. The header gets its
// line break here and needs a leading '#' to be skipped by content_lines.
std::string rule_file_text(std::string_view header, const std::set<std::string>& hosts) {
    std::string text(header);
    text += '\n';
    for (const std::string& host : hosts) {
        text += host;
        text += '\n';
    }
    return text;
}

// The views point into text, so its buffer must outlive the result.
std::vector<std::string_view> content_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim_view(text.substr(0, end));
        // A last line without a line break takes all that is left; npos + 1 would wrap to 0 and
        // the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // '#' counts only at the start of the trimmed line; text after a host on the same line is
        // not cut off.
        if (!line.empty() && line.front() != '#') lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> read_host_lines(std::string_view text) {
    std::vector<std::string> hosts;
    for (const std::string_view line : content_lines(text)) {
        const NormalHost normal(line);
        if (!normal.empty()) hosts.emplace_back(normal.view());
    }
    return hosts;
}

std::string cloak_file_text(const std::map<std::string, CloakRow>& rows) {
    Json document = Json::object();
    for (const auto& [host, row] : rows)
        document[host] = Json{{"until", row.until}, {"category", row.category}};
    return write_json(document, STATE_FILE_JSON);
}

// Text that is not a JSON object gives an empty map, the same as a file with no live rows.
std::map<std::string, CloakRow> parse_cloak_file(std::string_view text, double now) {
    std::map<std::string, CloakRow> rows;
    const auto document = parse_json(text);
    if (!document || !document->is_object()) return rows;
    for (const auto& [key, value] : document->items()) {
        if (!value.is_object()) continue;
        const Json* until = find_member(value, "until");
        // A row ending exactly now has expired: with now at 100, an until of 100 is dropped and
        // 100.5 is kept.
        if (until == nullptr || !until->is_number() || until->get<double>() <= now) continue;
        const Json* category = find_member(value, "category");
        std::string word =
            category != nullptr && category->is_string() ? category->get<std::string>() : "";
        // A missing, empty or non-text category does not cost the row; it gets this default.
        if (word.empty()) word = "tracker";
        const NormalHost host(key);
        if (!host.empty())
            rows[std::string(host.view())] = CloakRow{until->get<double>(), std::move(word)};
    }
    return rows;
}

std::string attack_file_text(const std::map<std::string, AttackRow>& rows) {
    Json document = Json::object();
    // Rows are stored by position, end time first and category second; parse_attack_file reads
    // them by the same indexes, so both must change together.
    for (const auto& [host, row] : rows) document[host] = Json::array({row.until, row.category});
    return write_json(document, STATE_FILE_JSON);
}

std::map<std::string, AttackRow> parse_attack_file(std::string_view text, double now) {
    std::map<std::string, AttackRow> rows;
    const auto document = parse_json(text);
    if (!document || !document->is_object()) return rows;
    for (const auto& [key, value] : document->items()) {
        // The size is tested before the indexing below. Elements after the second are ignored.
        if (!value.is_array() || value.size() < 2 || !value[0].is_number()) continue;
        const double until = value[0].get<double>();
        if (until <= now) continue;
        std::string word = value[1].is_string() ? value[1].get<std::string>() : "";
        if (word.empty()) word = "malware";
        const NormalHost host(key);
        if (!host.empty()) rows[std::string(host.view())] = AttackRow{until, std::move(word)};
    }
    return rows;
}

}  // namespace kiv::trackers
