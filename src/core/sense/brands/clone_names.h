// The name pieces the lookalike and clone tests are built from: a host's labels, the de-leet
// form, bait and money words, typo and bait-suffix tests, and the label keys of a site. Pure
// apart from asking the optional network-intelligence package; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::sense::clone_names {

// A host in the site guard's form with its labels. The registered label is the one its owner
// registered, left of the public suffix: "tax" in tax.gov.au, "paypal" in paypal.co.uk.
struct HostName {
    std::string host;
    std::vector<std::string> labels;      // every non-empty label, left to right
    std::vector<std::string> own_labels;  // the labels up to the registered label
    std::string first;
    std::string registered;  // the only label of a one-label host; empty for a public suffix
    std::string tld;
    bool public_suffix = false;  // the whole host is a public suffix: nobody's own site
};

HostName read_host(std::string_view host);

// "0" to "o", "1" to "l", "3" to "e", "5" to "s", "7" to "t", "@" to "a", "$" to "s".
std::string deleet(std::string_view text);
std::string without_dashes(std::string_view text);
// The text before the first dash (all of it when there is none).
std::string_view before_dash(std::string_view text);
std::vector<std::string_view> dash_parts(std::string_view text);

// An empty host, a first label such as "cdn" or "static", or a host the optional package calls
// a CDN or a tracker.
bool is_infrastructure(const HostName& name);
bool is_infrastructure_label(std::string_view label);

// Bait words, and compound bait words, found in the flattened host or its de-leeted copy.
int bait_count(std::string_view host);
// A money label (pay, bank, wallet, ...), a dash part of a label that is one, or a flat host that
// holds wallet, checkout, webmail or giftcard.
bool is_money_host(const HostName& name);
bool is_cheap_tld(std::string_view tld);

// The label is 1 to the cap edits from the target (cap 1 for a target of at most 5 characters,
// else 2); a short target also asks for a digit or a dash in the label, or a de-leet to it.
bool is_typo(std::string_view label, std::string_view target);
// The label starts with the target, is longer, and goes on with a digit, a dash or a bait word.
bool is_bait_suffix(std::string_view label, std::string_view target);

// The first label, it without dashes, that de-leeted, then the registered label; each at least
// 4 characters, without repeats.
std::vector<std::string> label_keys(const HostName& name);

// Equal, or one lies under the other.
bool same_site(std::string_view a, std::string_view b);

// The host copies the site by its label keys (same words, bait after them, the first label's
// part before its dash, a typo), not being the same site.
bool copies_site(const HostName& host, const HostName& site);

}  // namespace kiv::sense::clone_names
