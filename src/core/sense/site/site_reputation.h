// The site-reputation look: a public trust score, blacklisting, a description and what public
// reviews say of a site, from the reputation service, and the plain wording the site brief makes
// of it. Without a usable API key nothing is ever sent. Answers, and refusals that will not
// change soon, are kept for a day. `fetch` blocks for one request (worker threads); the rest is
// pure. Any thread: the key and the cache sit under one lock that no request runs under.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/net/service_request.h"

namespace kiv::sense {

struct ScamRating {
    std::string host;
    Json score;  // the service's trust score as it came (normally 0 to 100), or null
    bool blacklisted = false;
    std::string description;
    std::string title;
    std::string domain;
    std::string score_status;
    std::string reviews_summary;
    std::optional<double> reviews_score;
    std::optional<long long> reviews_count;
    std::vector<std::string> score_reasons;  // at most 4
};

struct TrustFact {
    std::string id = "trust";
    std::string label = "Trust score";
    std::string detail;
    std::string tone;  // ok, warn or bad
};

struct TrustCard {
    std::optional<long long> score;
    std::string status;  // ok, warn or bad
    std::string detail;
    std::string reviews_summary;
    bool blacklisted = false;
};

struct Recommendation {
    std::string id;  // careful, fog, trust or neutral
    std::string line;
    std::string status;
};

// Where the service and the two favicon services answer (the settings name them).
struct ReputationHosts {
    std::string api;
    std::string favicon;
    std::string favicon_fallback;
};

class SiteReputation {
public:
    static constexpr double KEEP_SECONDS = 86400;
    static constexpr double REQUEST_TIMEOUT_SECONDS = 8.0;
    static constexpr std::size_t MAX_KEPT = 4096;

    SiteReputation(ReputationHosts hosts, net::ServiceGet get);

    // Fixes the key to its usable form: trimmed, and empty when it looks like a pasted command
    // line or URL; and the service hosts, when given.
    void configure(std::string_view key, std::optional<ReputationHosts> hosts = std::nullopt);
    // The fixed key; before configure, the first usable one of the environment's
    // SCAMADVISER_API_KEY and KIV_SCAMADVISER_API_KEY, which is then fixed.
    std::string api_key();

    // The rating of a host (or URL), or none: no key, no answer, or a site the service refused.
    std::optional<ScamRating> fetch(std::string_view host_or_url);

private:
    static std::string usable_key(std::string_view key, const ReputationHosts& hosts);

    net::ServiceGet get_;
    std::mutex mutex_;
    ReputationHosts hosts_;           // guarded by mutex_
    std::optional<std::string> key_;  // guarded by mutex_
    // Host to (expiry, answer); an empty answer is a kept refusal. Guarded by mutex_.
    std::map<std::string, std::pair<double, std::optional<ScamRating>>> kept_;
};

// The host a rating is kept under: a URL's host, trimmed, lower case, end dots and "www." gone.
std::string reputation_host(std::string_view host_or_url);

// One line about the site, or empty.
std::string about_line(const std::optional<ScamRating>& rating);
std::optional<TrustFact> trust_fact(const std::optional<ScamRating>& rating);
std::optional<TrustCard> trust_card(const std::optional<TrustFact>& fact,
                                    const std::optional<ScamRating>& rating);
Recommendation recommend_for(std::string_view tone, std::optional<double> score, bool blacklisted);

// The site's icon at the favicon services; empty for a host without a dot.
std::string logo_url(const ReputationHosts& hosts, std::string_view host);
std::string logo_fallback_url(const ReputationHosts& hosts, std::string_view host);

// The review pack of a service answer: (summary, score, count).
struct ReviewPack {
    std::string summary;
    std::optional<double> score;
    std::optional<long long> count;
};
ReviewPack review_pack(const Json& answer, const Json& meta);

}  // namespace kiv::sense
