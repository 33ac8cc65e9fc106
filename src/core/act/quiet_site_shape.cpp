/*
 * Judges a name by its text alone, through tests that can each rule it out: the category, the
 * pattern of its labels, its registrable name against a fixed list of networks, and the tracker
 * shape test. `looks_legit_site` runs them in that order, so the label count turns away long names
 * before the suffix rules are consulted. The public functions normalise their own input, so a
 * caller may pass a host or category as it came.
 */
#include "core/act/quiet_site_shape.h"

#include <array>

#include "common/hook.h"
#include "common/host_name.h"
#include "common/public_suffix.h"
#include "common/text.h"
#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::act {
namespace {

constexpr const char* LOGGER = "quiet_site";

constexpr std::array<std::string_view, 6> SECOND_LEVEL = {"ac", "co", "com", "gov", "net", "org"};

// Large ad and tracking networks whose own names are never a site to ask about: exchanges and
// ad networks, ad verification, recommendation ads, analytics, tag managers, audience
// measurement, visitor recording, monitoring and error reporting, a social network's delivery.
constexpr std::array<std::string_view, 24> TRACKER_NETWORKS = {
    "doubleclick.net",
    "googlesyndication.com",
    "googleadservices.com",
    "adnxs.com",
    "rubiconproject.com",
    "pubmatic.com",
    "openx.net",
    "criteo.com",
    "doubleverify.com",
    "adsafeprotected.com",
    "moatads.com",
    "taboola.com",
    "outbrain.com",
    "google-analytics.com",
    "mixpanel.com",
    "googletagmanager.com",
    "googletagservices.com",
    "scorecardresearch.com",
    "quantserve.com",
    "hotjar.com",
    "nr-data.net",
    "sentry.io",
    "facebook.net",
    "fbcdn.net",
};

bool second_level(std::string_view label) {
    for (std::string_view known : SECOND_LEVEL) {
        if (label == known) return true;
    }
    return false;
}

// Compares whole names, so it has to be given the registrable name; a subdomain of a listed
// network would not match.
bool network_name(std::string_view apex) {
    for (std::string_view known : TRACKER_NETWORKS) {
        if (apex == known) return true;
    }
    return false;
}

// The labels of a name, empty ones kept; at most five are told apart.
struct Labels {
    std::array<std::string_view, 5> part{};
    std::size_t count = 0;

    explicit Labels(std::string_view name) {
        for (;;) {
            const std::size_t dot = name.find('.');
            if (count < part.size()) part[count] = name.substr(0, dot);
            // Counts on past five although only the first five labels are kept, so longer names
            // still fall through to the default case of `is_site_shaped`.
            ++count;
            if (dot == std::string_view::npos) break;
            name.remove_prefix(dot + 1);
        }
    }
    std::string_view from_end(std::size_t i) const { return part[count - 1 - i]; }
};

}  // namespace

std::string quiet_site_apex(std::string_view host) {
    const NormalHost name(host);
    if (!name.has_dot()) return {};
    return std::string(registrable_domain(name.view(), SuffixRules::all));
}

bool is_site_shaped(std::string_view host) {
    const NormalHost name(host);
    if (!name.has_dot()) return false;
    const Labels labels(name.view());
    switch (labels.count) {
        case 2:
            return true;
        case 3:
            // example.co.uk passes through "co" and the two-letter "uk"; cdn.example.com fails,
            // because "example" is not one of the six.
            return labels.part[0] == "www" ||
                   (second_level(labels.from_end(1)) && labels.from_end(0).size() <= 3);
        case 4:
            return labels.part[0] == "www" && second_level(labels.from_end(1));
        default:
            return false;
    }
}

std::string ask_category(std::string_view category) {
    std::string kind = to_lower_ascii(trim_view(category));
    return kind.empty() ? std::string("tracker") : kind;
}

bool answer_applies(std::string_view category) {
    const std::string kind = ask_category(category);
    return kind == "tracker" || kind == "ad" || kind == "ads" || kind == "custom";
}

bool looks_legit_site(std::string_view host, std::string_view category) {
    const std::string kind = ask_category(category);
    // Narrower than `answer_applies`, which also accepts "custom": an answer already stored can
    // change such a block, but the block opens no ask.
    if (kind != "tracker" && kind != "ad" && kind != "ads") return false;
    if (!is_site_shaped(host)) return false;
    // The shape alone is not enough: co.uk has two labels and passes it, yet is a public suffix
    // and has no registrable name.
    const std::string apex = quiet_site_apex(host);
    if (apex.empty() || network_name(apex)) return false;
    // A failing shape test is skipped.
    return !hook::attempt(
        {LOGGER, "tracker shape test", host},
        [&] { return trackers::hostname_shaped_tracker(NormalHost(host).view()); }, false);
}

}  // namespace kiv::act
