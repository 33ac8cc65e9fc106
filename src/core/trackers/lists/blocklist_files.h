// The files of the person's lists and the memories in DATA/blocklists, in their text forms.
// Pure text functions and paths; any thread. The list manager writes them whole through a
// temporary sibling.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/trackers/lists/blocklist_manager.h"

namespace kiv::trackers {

std::filesystem::path blocklists_dir();
std::filesystem::path custom_rules_path();
std::filesystem::path approved_sites_path();
std::filesystem::path cloaked_remember_path();
std::filesystem::path attack_remember_path();
std::filesystem::path crypto_miners_path();
std::filesystem::path privacy_shield_path();

// The header line, then one host per line in sorted order; every line ends with a line feed.
std::string rule_file_text(std::string_view header, const std::set<std::string>& hosts);

// The lines of a rule or host-list file that hold something: trimmed, empty and "#" lines
// skipped. Views into `text`.
std::vector<std::string_view> content_lines(std::string_view text);

// The hosts of a rule or host-list file: its content lines, each in normal form.
std::vector<std::string> read_host_lines(std::string_view text);

// {host: {"until": n, "category": s}}, two-space indentation.
std::string cloak_file_text(const std::map<std::string, CloakRow>& rows);
// The rows whose `until` is later than `now`; an empty category reads as "tracker".
std::map<std::string, CloakRow> parse_cloak_file(std::string_view text, double now);

// {host: [until, category]}, two-space indentation.
std::string attack_file_text(const std::map<std::string, AttackRow>& rows);
// The rows whose first element is later than `now`; an empty category reads as "malware".
std::map<std::string, AttackRow> parse_attack_file(std::string_view text, double now);

}  // namespace kiv::trackers
