// Trackers that no list holds yet: names that look like trackers by their labels alone, and
// first-party names that hide a tracker behind a CNAME alias. Pure apart from the optional
// network-intelligence package; any thread. `hostname_shaped_tracker` runs in the verdict for
// every unlisted name and allocates nothing for ordinary names.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trackers/verdict/block_verdict.h"

namespace kiv::trackers {

// Two-label public suffixes that always keep a third label in the apex (the Public Suffix List
// decides beyond these).
inline constexpr std::array<std::string_view, 8> SAME_TAIL_EXCEPTIONS = {
    "co.uk", "com.au", "co.nz", "com.br", "co.jp", "co.za", "com.mx", "org.uk"};

// Apexes of content-delivery networks and cloud front doors, shared by many sites: never taken
// for trackers by shape.
inline constexpr std::array<std::string_view, 15> CDN_APEX_SKIP = {
    "akamai.net",    "akamaiedge.net", "akamaihd.net",
    "akamaized.net", "edgekey.net",                              // Akamai
    "gstatic.com",   "googleapis.com", "googleusercontent.com",  // Google
    "amazonaws.com", "cloudfront.net",                           // Amazon
    "azurefd.net",   "azureedge.net",                            // Azure
    "fastly.net",    "cloudflare.net", "fbcdn.net",
};

// Host words: a label that is one of these, or starts with one and a dash.
inline constexpr std::array<std::string_view, 26> PAC_HOST_LABEL = {
    "analytics", "metrics",   "telemetry", "tracking", "track",   "tracker", "pixel",
    "beacon",    "collect",   "stats",     "stat",     "trk",     "segment", "tags",
    "gtm",       "logger",    "events",    "event",    "measure", "monit",   "probe",
    "telem",     "marketing", "affiliate", "adserver", "ingest"};

// Shape words: one of these between dots, dashes or the ends of the text.
inline constexpr std::array<std::string_view, 19> PAC_SHAPE_LABEL = {
    "pixel",   "collect", "beacon",    "tag",    "ads",   "telemetry", "telem",
    "metrics", "track",   "analytics", "ingest", "stats", "stat",      "trk",
    "segment", "logger",  "events",    "probe",  "monit"};

// Shape rule: a shape word starts at the beginning or after "." or "-" and ends at the end or
// before "." or "-", anywhere in `text`. Ignores case.
bool shape_rule(std::string_view text);

// Host-word rule on one label: the label is a host word, or starts with one followed by "-".
// Ignores case.
bool host_word_rule(std::string_view label);

// A name that looks like a tracker by its labels: a label in front of the registrable name
// meets the host-word or shape rule; a name that is its own registrable name (ads.example)
// meets the shape rule anywhere. Names under a CDN apex or a brand safe tail never do.
bool hostname_shaped_tracker(std::string_view hostname);

// The registrable apex (Public Suffix List, registry suffixes only) of the normal form with
// empty labels dropped; a name that is a public suffix or has fewer than two labels is its own.
std::string apex(std::string_view host);

// The CNAME targets of a DNS answer: lower case, end dot dropped, each once, in answer order.
std::vector<std::string> cname_targets(std::string_view wire);

// A check function: the DNS form of the host verdict, or any host to verdict.
using CheckFn = std::function<BlockVerdict(std::string_view host)>;
// Answer bytes for a host name, or nullopt.
using ResolveWireFn = std::function<std::optional<std::string>(std::string_view host)>;

struct CloakHit {
    std::string target;
    std::string category;
    bool operator==(const CloakHit&) const = default;
};

// A CNAME target on another apex whose name looks like a tracker. Targets on an apex that
// `skip_apex` names are passed over.
std::optional<CloakHit> shape_hide(
    std::string_view query_name, std::string_view wire,
    const std::function<bool(std::string_view apex)>& skip_apex = {});

// A CNAME target on another apex that the check function blocks (as a tracker, ad, malware or
// miner host), that the optional package knows as a tracker, or that `shape_hide` finds.
std::optional<CloakHit> hidden_tracker(std::string_view query_name, std::string_view wire,
                                       const CheckFn& check);

// The name itself when tracker-shaped; else, given a resolver, a hidden tracker behind it.
std::optional<CloakHit> probe_slipped_tracker(std::string_view query_name, const CheckFn& check,
                                              const ResolveWireFn& resolve_wire = {});

// The two word lists joined by "|", as the PAC script's patterns take them.
struct ShapeLabels {
    std::string host_words;
    std::string shape_words;
};
ShapeLabels pac_shape_labels();

// The CDN apex list, sorted.
std::vector<std::string> pac_cdn_tails();

}  // namespace kiv::trackers
