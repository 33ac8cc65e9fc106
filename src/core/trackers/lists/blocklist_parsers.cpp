/*
 * Turns list text into sorted, repeat-free vectors of hosts or addresses, keeping no state between
 * calls. The line-based parsers let for_each_line cut and trim the text, pick one candidate from a
 * line and skip lines they can't read, so a bad line doesn't cost the rest of the list. Host
 * candidates from all formats pass through idna_host, which makes different spellings of one host
 * equal before sorted_unique drops repeats. Adblock text is normally read once; a cancelling rule
 * makes parse_adblock_list drop its result and read the text again with a table. Addresses take
 * their own path through parse_ip.
 */
#include "core/trackers/lists/blocklist_parsers.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>
#include <utility>

#include <boost/asio/ip/address.hpp>

#include "common/idna.h"
#include "common/ip_address.h"
#include "common/json.h"
#include "common/text.h"
#include "core/trackers/lists/host_form.h"

namespace kiv::trackers {
namespace {

// std::unique removes only neighbouring repeats, so the sort has to come first; it also gives
// HostList its promised order.
HostList sorted_unique(std::vector<std::string> hosts) {
    std::sort(hosts.begin(), hosts.end());
    hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
    return hosts;
}

// Calls `visit` with every line of the text, trimmed.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    // A final newline yields no extra empty line: "a\n" gives one visit. Without a newline, find
    // returns npos, substr takes the whole rest and the text is emptied, which ends the loop.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        visit(trim_view(text.substr(0, end)));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// At most the first three white-space separated fields (enough to tell one, two or more).
std::size_t split_fields(std::string_view line, std::array<std::string_view, 3>& fields) {
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < line.size() && count < fields.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        if (at >= line.size()) break;
        const std::size_t start = at;
        while (at < line.size() && !is_blank(line[at])) ++at;
        fields[count++] = line.substr(start, at - start);
    }
    return count;
}

// These are compared after idna_host, so they must be lower-case. That function already refuses
// names without a dot, which leaves "localhost.localdomain" as the entry that decides anything in
// parse_hosts_file.
constexpr std::array<std::string_view, 11> LOCAL_NAMES = {
    "localhost",     "localhost.localdomain", "local",        "broadcasthost",
    "ip6-localhost", "ip6-loopback",          "ip6-localnet", "ip6-mcastprefix",
    "ip6-allnodes",  "ip6-allrouters",        "ip6-allhosts"};

bool is_local_name(std::string_view name) {
    return std::find(LOCAL_NAMES.begin(), LOCAL_NAMES.end(), name) != LOCAL_NAMES.end();
}

// The '|' that separates several domains is not accepted, so
// "||ads.example.com^$domain=a.com|b.com" fails the match and the whole rule is skipped.
bool is_option_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '~' ||
           c == '_' || c == ',' || c == '.' || c == '=' || c == '-';
}

// A "||host^" rule with optional "$options", matched as a whole line; gives the host and the
// option text (without the "$").
bool match_anchor_rule(std::string_view line, std::string_view& host, std::string_view& options) {
    // An exception rule starts with "@@", so it stops here. `host` and `options` hold meaningful
    // values only when the result is true, since `host` is set before the tail is checked.
    if (!line.starts_with("||")) return false;
    line.remove_prefix(2);
    const std::size_t end = line.find_first_of("/^$*");
    // The first special character must be the '^'. "||example.com/ads^" meets '/' first and is
    // refused, because blocking the whole host would reach further than the rule; "||^" has no
    // host and "||example.com" has no '^'.
    if (end == 0 || end == std::string_view::npos || line[end] != '^') return false;
    host = line.substr(0, end);
    line.remove_prefix(end + 1);
    options = {};
    if (line.empty()) return true;
    // Text after '^' that is not an option list, such as a path, narrows the rule to some
    // addresses of the host, so the rule is skipped.
    if (line.front() != '$') return false;
    line.remove_prefix(1);
    if (!std::all_of(line.begin(), line.end(), is_option_char)) return false;
    options = line;
    return true;
}

// Options that change a request or a response without blocking it: a rule carrying one of
// them never starves its host.
constexpr std::array<std::string_view, 14> NON_BLOCKING_OPTIONS = {
    "removeparam", "queryprune", "csp",          "permissions",   "redirect-rule",
    "replace",     "urlskip",    "uritransform", "urltransform",  "cookie",
    "jsonprune",   "xmlprune",   "hls",          "referrerpolicy"};

struct RuleOptions {
    bool badfilter = false;
    bool blocks = true;
    std::string rest;  // the options without "badfilter", lower-case, in their order
};

// "Third-Party,badfilter" gives badfilter = true and rest = "third-party", the same rest that
// "third-party" alone gives. That equality is how a cancel finds its rule. Order is kept, so
// "script,image" and "image,script" do not match each other.
RuleOptions read_options(std::string_view options) {
    RuleOptions out;
    while (!options.empty()) {
        const std::size_t comma = options.find(',');
        const std::string option = to_lower_ascii(options.substr(0, comma));
        options.remove_prefix(comma == std::string_view::npos ? options.size() : comma + 1);
        if (option == "badfilter") {
            out.badfilter = true;
            continue;
        }
        // Only the part before '=' is looked up, so "removeparam=id" is found as "removeparam".
        // With no '=' the find gives npos and the whole option is the name.
        const std::string_view name = std::string_view(option).substr(0, option.find('='));
        if (std::find(NON_BLOCKING_OPTIONS.begin(), NON_BLOCKING_OPTIONS.end(), name) !=
            NON_BLOCKING_OPTIONS.end())
            out.blocks = false;
        if (!out.rest.empty()) out.rest += ',';
        out.rest += option;
    }
    return out;
}

// Accepts one string, an array of strings, or an object whose keys are the hosts; other types add
// nothing. A plain word such as "true" in a host's place has no dot, so idna_host drops it.
void add_disconnect_hosts(const Json& hosts, std::vector<std::string>& out) {
    const auto take = [&](std::string_view entry) {
        if (std::string host = idna_host(entry); !host.empty()) out.push_back(std::move(host));
    };
    if (hosts.is_string()) {
        take(hosts.get_ref<const std::string&>());
    } else if (hosts.is_array()) {
        for (const Json& item : hosts) {
            if (item.is_string()) take(item.get_ref<const std::string&>());
        }
    } else if (hosts.is_object()) {
        for (const auto& [key, unused] : hosts.items()) take(key);
    }
}

}  // namespace

std::string idna_host(std::string_view entry) {
    std::string_view s = trim_view(entry);
    while (!s.empty() && s.back() == '.') s.remove_suffix(1);
    while (!s.empty() && s.front() == '.') s.remove_prefix(1);
    // A space, path or wildcard means the entry is more than one host name. It is refused whole,
    // since cutting it down to a host would widen what it matches.
    if (s.empty() || s.find_first_of(" /*") != std::string_view::npos) return {};
    std::optional<std::string> ascii = idna_to_ascii(s);
    if (!ascii) return {};
    // IDNA treats some other characters, such as the ideographic full stop, as dots, so the
    // converted name can end in a dot that the first trimming did not see.
    std::string host = std::move(*ascii);
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (!valid_hostname(host) || host.find('.') == std::string::npos) return {};
    if (std::none_of(host.begin(), host.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return {};
    return host;
}

HostList parse_hosts_file(std::string_view text) {
    std::vector<std::string> hosts;
    for_each_line(text, [&](std::string_view line) {
        if (line.empty() || line.front() == '#') return;
        std::array<std::string_view, 3> fields;
        const std::size_t count = split_fields(line, fields);
        std::string_view entry;
        if (count >= 2 && (fields[0] == "0.0.0.0" || fields[0] == "127.0.0.1"))
            entry = fields[1];
        else if (count == 1)
            entry = fields[0];
        else
            return;
        std::string host = idna_host(entry);
        if (host.empty() || is_local_name(host)) return;
        hosts.push_back(std::move(host));
    });
    return sorted_unique(std::move(hosts));
}

namespace {

// Calls rule(host, options) for every "||host^" rule whose host reads as a host name, until
// rule returns false.
template <class Rule>
void for_each_anchor_rule(std::string_view text, Rule rule) {
    // for_each_line cannot be stopped early, so once `rule` returns false the remaining lines are
    // still cut but return at once, without matching or IDNA work.
    bool going = true;
    for_each_line(text, [&](std::string_view line) {
        if (!going || line.empty() || line.front() == '!' || line.front() == '[' ||
            line.front() == '#')
            return;
        std::string_view raw_host;
        std::string_view raw_options;
        if (!match_anchor_rule(line, raw_host, raw_options)) return;
        std::string host = idna_host(raw_host);
        if (host.empty()) return;
        going = rule(std::move(host), read_options(raw_options));
    });
}

// Lists with cancels: each host's blocking rules are kept until every cancel is known.
HostList parse_adblock_with_cancels(std::string_view text) {
    // Host -> the option texts of its blocking rules; (host, options) pairs that a
    // "$badfilter" rule cancels. A cancel applies wherever the cancelled rule stands.
    std::unordered_map<std::string, std::vector<std::string>> rules;
    // With "||ads.example.com^$script" and "||ads.example.com^$script,badfilter", the pair
    // (ads.example.com, "script") lands here. The host then survives only if another of its rules,
    // such as a plain "||ads.example.com^" with options "", is not cancelled.
    std::set<std::pair<std::string, std::string>> cancelled;
    for_each_anchor_rule(text, [&](std::string host, RuleOptions options) {
        if (options.badfilter)
            cancelled.emplace(std::move(host), std::move(options.rest));
        else if (options.blocks)
            rules[std::move(host)].push_back(std::move(options.rest));
        return true;
    });
    std::vector<std::string> hosts;
    hosts.reserve(rules.size());
    for (const auto& [host, option_sets] : rules) {
        // The host is captured by name: clang 14 (the fuzz build) cannot capture a binding.
        const bool kept = std::any_of(option_sets.begin(), option_sets.end(),
                                      [&, &host = host](const std::string& o) {
                                          return cancelled.find({host, o}) == cancelled.end();
                                      });
        if (kept) hosts.push_back(host);
    }
    // The map holds each host once but in no order, so the sort is still needed.
    return sorted_unique(std::move(hosts));
}

}  // namespace

// Every "||host^" rule that blocks, one pass and no table; a "$badfilter" rule sends the list
// to parse_adblock_with_cancels instead.
HostList parse_adblock_list(std::string_view text) {
    std::vector<std::string> hosts;
    bool cancels = false;
    for_each_anchor_rule(text, [&](std::string host, const RuleOptions& options) {
        // The hosts gathered so far can't be corrected: their option texts were not kept, and the
        // cancelled rule may stand before or after this line. The pass stops and the result is
        // dropped.
        if (options.badfilter) {
            cancels = true;
            return false;
        }
        if (options.blocks) hosts.push_back(std::move(host));
        return true;
    });
    if (cancels) return parse_adblock_with_cancels(text);
    return sorted_unique(std::move(hosts));
}

// Wrong shapes are handled by level: a bad document or "categories" gives an empty list, while a
// missing category or an odd entity is skipped and the others still count.
HostList parse_disconnect_json(std::string_view text) {
    static constexpr std::array<std::string_view, 5> CATEGORIES = {
        "Social", "Tracking", "Analytics", "Advertising", "Fingerprinting"};
    const std::optional<Json> doc = parse_json(text);
    if (!doc || !doc->is_object()) return {};
    const Json* categories = find_member(*doc, "categories");
    if (categories == nullptr || !categories->is_object()) return {};
    std::vector<std::string> hosts;
    for (const std::string_view name : CATEGORIES) {
        const Json* entities = find_member(*categories, name);
        if (entities == nullptr || !entities->is_array()) continue;
        for (const Json& entity : *entities) {
            if (!entity.is_object()) continue;
            // An entity looks like {"Name": {"home.example": ["a.example", "b.example"]}}. Only
            // the innermost list is taken; the name and the home page are not added as hosts.
            for (const auto& [entity_name, homes] : entity.items()) {
                if (!homes.is_object()) continue;
                for (const auto& [home, listed] : homes.items())
                    add_disconnect_hosts(listed, hosts);
            }
        }
    }
    return sorted_unique(std::move(hosts));
}

HostList parse_ip_lines(std::string_view text) {
    // The longest address text there is: an IPv6 address with an IPv4 tail.
    constexpr std::size_t LONGEST_ADDRESS = 45;
    std::vector<std::string> addresses;
    for_each_line(text, [&](std::string_view line) {
        // The limit is six groups of four hex digits with their colons (30) plus a full IPv4 tail
        // (15). Longer lines are dropped before any parsing.
        if (line.empty() || line.front() == '#' || line.size() > LONGEST_ADDRESS) return;
        // A zone ("fe80::1%eth0") names an interface of one machine: not a list entry.
        if (line.find('%') != std::string_view::npos) return;
        const auto address = parse_ip(line);
        if (address) addresses.push_back(address->to_string());
    });
    return sorted_unique(std::move(addresses));
}

// An empty or misspelt word is no error: the text is read as a hosts file, where lines of another
// format mostly yield nothing.
HostList parse_source_content(std::string_view parser, std::string_view text) {
    const std::string word = to_lower_ascii(trim_view(parser));
    if (word == "adblock" || word == "easylist") return parse_adblock_list(text);
    if (word == "disconnect" || word == "json") return parse_disconnect_json(text);
    return parse_hosts_file(text);
}

}  // namespace kiv::trackers
