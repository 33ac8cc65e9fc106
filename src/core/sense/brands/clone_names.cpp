/*
 * Splits a host into labels and compares those labels with brand and site names. read_host comes
 * first, since the tests that take a HostName rely on the fields it fills. label_keys turns one
 * host into its comparison forms, and copies_site sets the keys of two hosts against each other
 * with the de-leet, bait and typo tests; the word-list tests serve the kit shape. Apart from the
 * tracker package that is_infrastructure asks, results depend on the arguments and the constant
 * tables.
 */
#include "core/sense/brands/clone_names.h"

#include <algorithm>
#include <array>

#include "common/hook.h"
#include "common/host_name.h"
#include "common/public_suffix.h"
#include "core/sense/brands/brand_tables.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/edit_distance.h"
#include "core/trackers/verdict/net_intelligence.h"

namespace kiv::sense::clone_names {
namespace {

// Applies to the keys on both sides in copies_site, so a three-letter label is neither a target
// nor a copy.
constexpr std::size_t KEY_MIN = 4;
// Targets up to this length get the stricter typo rule in is_typo.
constexpr std::size_t SHORT_TARGET = 5;

constexpr std::array<std::string_view, 22> SKIP_LABEL = {
    "js",     "s3",     "ws",      "ads",     "api",     "cdn",      "css",    "img",
    "tag",    "fonts",  "image",   "media",   "pixel",   "assets",   "beacon", "images",
    "ingest", "static", "collect", "metrics", "storage", "telemetry"};

// These add to their single words: "securelogin" counts as "secure", "login" and itself, three in
// all.
constexpr std::array<std::string_view, 7> COMPOUND_BAIT = {
    "loginsecure",   "securelogin",   "confirmemail", "signinsecure",
    "accountupdate", "updatebilling", "verifyaccount"};

constexpr std::array<std::string_view, 12> MONEY_LABEL = {
    "pay",     "bank",    "gift",    "wire",     "crypto",   "wallet",
    "banking", "billing", "webmail", "checkout", "giftcard", "transfer"};

// Searched for anywhere in the run-together host. The words of MONEY_LABEL must instead be a whole
// label or dash part, so "pay" is not found in "payne".
constexpr std::array<std::string_view, 4> FLAT_MONEY_WORDS = {"wallet", "checkout", "webmail",
                                                              "giftcard"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::vector<std::string> split_labels(std::string_view host) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    // Empty labels are dropped: "a..b." gives "a" and "b". The last step sets `start` past the
    // size, which ends the loop.
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        if (dot == std::string_view::npos) dot = host.size();
        if (dot > start) labels.emplace_back(host.substr(start, dot - start));
        start = dot + 1;
    }
    return labels;
}

bool has_digit_or_dash(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

bool package_says(std::string_view host) {
    trackers::NetIntelligence* package = trackers::net_intelligence();
    // With no package, a host can still be infrastructure by its first label.
    if (package == nullptr) return false;
    return hook::attempt(
        {"clone", "infrastructure look", host},
        [&] { return package->cdn(host) || package->tracker(host); }, false);
}

// The first occurrence of a key keeps its place, so keys stay in the order the caller offers them.
void keep_key(std::vector<std::string>& keys, std::string key) {
    if (key.size() < KEY_MIN) return;
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
}

}  // namespace

HostName read_host(std::string_view host) {
    HostName name;
    name.host = sense::guard_norm(host);
    name.labels = split_labels(name.host);
    // An empty host, or one made of dots only, has no front or back label to read.
    if (name.labels.empty()) return name;
    name.first = name.labels.front();
    name.tld = name.labels.back();

    // The registrable name over the clean labels (a host with empty labels still has its site).
    std::string clean;
    for (const std::string& label : name.labels) {
        if (!clean.empty()) clean += '.';
        clean += label;
    }
    const std::string_view site = registrable_domain(clean, SuffixRules::all);
    if (site.empty()) {
        // No registrable name means a bare suffix such as "co.uk" when there are several labels;
        // `registered` and `own_labels` then stay empty. A single label such as "router" counts as
        // its own registered name.
        name.public_suffix = name.labels.size() > 1;
        if (!name.public_suffix) {
            name.registered = name.first;
            name.own_labels = name.labels;
        }
        return name;
    }
    // The dots in the site equal the labels of its suffix. "login.shop.example.co.uk" has 5 labels
    // and the site "example.co.uk" has 2 dots, so 3 labels are its own and the last of them,
    // "example", is the registered one.
    const std::size_t own =
        name.labels.size() - static_cast<std::size_t>(std::count(site.begin(), site.end(), '.'));
    name.own_labels.assign(name.labels.begin(), name.labels.begin() + own);
    name.registered = name.own_labels.back();
    return name;
}

// Swaps character for character, so the length stays. Real digits change too: "office365" becomes
// "officee6s", which is why callers compare the plain form as well.
std::string deleet(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        switch (c) {
            case '0':
                c = 'o';
                break;
            case '1':
                c = 'l';
                break;
            case '3':
                c = 'e';
                break;
            case '5':
                c = 's';
                break;
            case '7':
                c = 't';
                break;
            case '@':
                c = 'a';
                break;
            case '$':
                c = 's';
                break;
            default:
                break;
        }
    }
    return out;
}

std::string without_dashes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '-') out.push_back(c);
    }
    return out;
}

// Without a dash find gives npos and the whole text comes back. The result is a view into the
// argument and must not outlive it.
std::string_view before_dash(std::string_view text) { return text.substr(0, text.find('-')); }

// Empty parts are dropped, so "-a--b" gives "a" and "b". The parts are views into `text`.
std::vector<std::string_view> dash_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t dash = text.find('-', start);
        if (dash == std::string_view::npos) dash = text.size();
        if (dash > start) parts.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
    return parts;
}

bool is_infrastructure_label(std::string_view label) { return listed(SKIP_LABEL, label); }

bool is_infrastructure(const HostName& name) {
    // An empty host counts as infrastructure, so callers that skip such names skip it too.
    if (name.host.empty()) return true;
    if (is_infrastructure_label(name.first)) return true;
    return package_says(name.host);
}

// Counts different words, not occurrences, and a word found in both forms counts once. With dots
// and dashes gone a word may span them: "log-in.acme.com" holds "login".
int bait_count(std::string_view host) {
    std::string flat;
    for (const char c : host) {
        if (c != '.' && c != '-') flat.push_back(c);
    }
    const std::string leet = deleet(flat);
    const auto found = [&](std::string_view word) {
        return flat.find(word) != std::string::npos || leet.find(word) != std::string::npos;
    };
    const auto count = [&](const auto& words) {
        return static_cast<int>(std::count_if(words.begin(), words.end(), found));
    };
    return count(sense::BAIT) + count(COMPOUND_BAIT);
}

bool is_money_host(const HostName& name) {
    for (const std::string& label : name.labels) {
        if (listed(MONEY_LABEL, label)) return true;
        for (const std::string_view part : dash_parts(label)) {
            if (listed(MONEY_LABEL, part)) return true;
        }
    }
    // Catches words split by a dash: "web-mail" has the parts "web" and "mail", neither listed,
    // but run together it holds "webmail".
    std::string flat;
    for (const char c : name.host) {
        if (c != '.' && c != '-') flat.push_back(c);
    }
    return std::any_of(FLAT_MONEY_WORDS.begin(), FLAT_MONEY_WORDS.end(),
                       [&](std::string_view word) { return flat.find(word) != std::string::npos; });
}

bool is_cheap_tld(std::string_view tld) { return listed(sense::FRESH_TLDS, tld); }

// For the short target "apple", "appie" is one edit away but has no digit or dash and is refused,
// while "app1e" passes. Ordinary short words often differ by one letter, hence the extra proof.
bool is_typo(std::string_view label, std::string_view target) {
    const bool short_target = target.size() <= SHORT_TARGET;
    const std::size_t cap = short_target ? 1 : 2;
    const std::size_t distance = sense::levenshtein(label, target, cap);
    // Distance zero is the name itself, which callers test for separately.
    if (distance < 1 || distance > cap) return false;
    return !short_target || has_digit_or_dash(label) || deleet(label) == target;
}

// After "paypal", the rests "-help", "2" and "login" count, but the "ace" of "paypalace" does not.
// The label must be longer than the target, so `rest` has a first character.
bool is_bait_suffix(std::string_view label, std::string_view target) {
    if (target.empty() || label.size() <= target.size() || !label.starts_with(target)) {
        return false;
    }
    const std::string_view rest = label.substr(target.size());
    if (rest.front() == '-' || (rest.front() >= '0' && rest.front() <= '9')) return true;
    return std::any_of(sense::BAIT.begin(), sense::BAIT.end(),
                       [&](std::string_view bait) { return rest.starts_with(bait); });
}

// "my-sh0p.example.com" gives "my-sh0p", "mysh0p", "myshop" and "example".
std::vector<std::string> label_keys(const HostName& name) {
    std::vector<std::string> keys;
    const std::string flat = without_dashes(name.first);
    keep_key(keys, name.first);
    keep_key(keys, flat);
    keep_key(keys, deleet(flat));
    keep_key(keys, name.registered);
    return keys;
}

bool same_site(std::string_view a, std::string_view b) {
    return is_host_under(a, b) || is_host_under(b, a);
}

bool copies_site(const HostName& host, const HostName& site) {
    // A site shares its keys with its own subdomains, so without the same_site exit it would count
    // as a copy of itself.
    if (host.host.empty() || site.host.empty() || same_site(host.host, site.host)) return false;
    const std::vector<std::string> labels = label_keys(host);
    const bool first_dashed = host.first.find('-') != std::string::npos;
    const std::string_view first_part = before_dash(host.first);
    // For the site "acme.com" the target is "acme": "acm3.net" matches once de-leeted and
    // "acme-login.net" by its suffix, while "acne.net" fails the short-target rule of is_typo.
    for (const std::string& target : label_keys(site)) {
        if (first_dashed && first_part == target) return true;
        for (const std::string& label : labels) {
            const std::string leet = deleet(label);
            if (label == target || leet == target) return true;
            if (is_bait_suffix(label, target) || is_bait_suffix(leet, target)) return true;
            if (is_typo(label, target) || is_typo(leet, target)) return true;
        }
    }
    return false;
}

}  // namespace kiv::sense::clone_names
