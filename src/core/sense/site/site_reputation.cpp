/*
 * Asks a rating service about one host, keeps the answer for a while, and turns it into the lines,
 * cards and advice shown to a person. `fetch` goes from host check to key, kept answers and
 * network, then reads the reply through tolerant helpers, since a member may be absent, of another
 * type or under another name. `trust_fact`, `trust_card`, `about_line` and `recommend_for` work on
 * the values they are given and never ask the network. The kept answers are shared between calls
 * and touched only under the mutex, which is free while a request runs.
 */
#include "core/sense/site/site_reputation.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common/clock.h"
#include "common/form_coding.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/sense/site/site_reach.h"

namespace kiv::sense {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t MAX_REASONS = 4;
// These three minimums are compared with UTF-8 character counts, not bytes, so accented text is
// measured like plain text. A shorter text is passed over for the next choice.
constexpr std::size_t MIN_SUMMARY_CHARS = 12;
constexpr std::size_t MIN_DESCRIPTION_CHARS = 24;
constexpr std::size_t MIN_TITLE_CHARS = 14;

// Missing, not a string and blank all come back as an empty text, so callers have one case to
// test.
std::string text_of(const Json& object, std::string_view key) {
    const Json* value = object.is_object() ? find_member(object, key) : nullptr;
    return value != nullptr && value->is_string() ? trim(value->get<std::string>()) : std::string();
}

// A JSON number, or a text that reads as a finite one.
std::optional<double> number_of(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number()) return value->get<double>();
    if (!value->is_string()) return std::nullopt;
    const std::string text = trim(value->get<std::string>());
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "4.5" reads, "4.5 stars" does not. The finite test turns
    // away "nan", "inf" and overflowing values such as "1e999".
    if (end != text.c_str() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Null for anything but an object, so a lookup in a null or odd-typed value needs no check by the
// caller.
const Json* member(const Json& object, std::string_view key) {
    return object.is_object() ? find_member(object, key) : nullptr;
}

// Shortest decimal form with at least one digit after the point: 4 is "4.0".
std::string decimal(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

std::vector<std::string> reasons_of(const Json& answer, const Json& meta) {
    const Json* list = nullptr;
    // The first candidate that is neither null nor empty is the one used; lists are not merged.
    for (const Json* candidate : {member(answer, "score_reasons"), member(answer, "reasons"),
                                  member(meta, "score_reasons")})
        if (candidate != nullptr && !candidate->is_null() && !candidate->empty()) {
            list = candidate;
            break;
        }
    std::vector<std::string> reasons;
    if (list == nullptr || !list->is_array()) return reasons;
    // The limit counts entries looked at, not lines kept: with a blank among the first four, three
    // lines come back.
    for (std::size_t i = 0; i < list->size() && i < MAX_REASONS; ++i) {
        const Json& item = (*list)[i];
        std::string line;
        if (item.is_string()) {
            line = trim(item.get<std::string>());
        } else if (item.is_object()) {
            // An object gives one line, from the first of these members that holds text.
            for (const std::string_view key : {"text"sv, "reason"sv, "label"sv})
                if (line = text_of(item, key); !line.empty()) break;
        }
        if (!line.empty()) reasons.push_back(std::move(line));
    }
    return reasons;
}

// Fractions are cut, not rounded: the number 79.9 becomes 79 and stays under the 80 band of
// `trust_fact`. A text must be a whole number from end to end, so "85" reads and "85.5" gives
// none.
std::optional<long long> whole_score(const Json& score) {
    if (score.is_number()) return static_cast<long long>(std::trunc(score.get<double>()));
    if (!score.is_string()) return std::nullopt;
    const std::string text = trim(score.get<std::string>());
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

bool has_dot(std::string_view host) { return host.find('.') != std::string_view::npos; }

}  // namespace

std::string reputation_host(std::string_view host_or_url) { return reach_host(host_or_url); }

ReviewPack review_pack(const Json& answer, const Json& meta) {
    static constexpr std::array BLOB_KEYS = {"reviews"sv, "consumer_reviews"sv, "ratings"sv,
                                             "review"sv};
    static constexpr std::array COUNT_KEYS = {"count"sv, "total"sv, "reviews_count"sv, "number"sv,
                                              "n"sv};
    static constexpr std::array SCORE_KEYS = {"score"sv, "rating"sv, "average"sv, "avg"sv,
                                              "stars"sv};
    static constexpr std::array SUMMARY_KEYS = {"summary"sv, "text"sv, "snippet"sv, "overview"sv,
                                                "description"sv};
    Json blob = Json::object();
    // The key order outranks the place: an object under "reviews" in `meta` is taken before one
    // under "ratings" in `answer`. With no match the blob stays an empty object and the lookups
    // below find nothing in it.
    for (const std::string_view key : BLOB_KEYS) {
        const Json* found = member(answer, key);
        if (found == nullptr || !found->is_object()) found = member(meta, key);
        if (found != nullptr && found->is_object()) {
            blob = *found;
            break;
        }
    }
    ReviewPack pack;
    // Each name is tried in the blob, then in the answer, then in `meta`. A value that is no
    // number or is negative moves on to the next name; 12.7 is kept as 12.
    for (const std::string_view key : COUNT_KEYS) {
        const Json* value = member(blob, key);
        if (value == nullptr)
            value = member(answer, key) != nullptr ? member(answer, key) : member(meta, key);
        const std::optional<double> count = number_of(value);
        if (count && *count >= 0) {
            pack.count = static_cast<long long>(std::floor(*count));
            break;
        }
    }
    // Read from the blob alone: the answer's own "score" is the trust score that `fetch` passes
    // on, and taking it here would show it as a review rating.
    for (const std::string_view key : SCORE_KEYS)
        if ((pack.score = number_of(member(blob, key)))) break;
    // A text from the service is preferred to a built line. Count and score are already set by
    // now, so the early return loses neither.
    for (const std::string_view key : SUMMARY_KEYS) {
        std::string line = text_of(blob, key);
        if (line.empty()) line = text_of(meta, "reviews_" + std::string(key));
        if (utf8_length(line) >= MIN_SUMMARY_CHARS) {
            pack.summary = std::move(line);
            return pack;
        }
    }
    const bool counted = pack.count && *pack.count > 0;
    // A score up to 5 is taken as already out of 5. A count of 120 with a score of 90 gives 90 /
    // 20 = 4.5 and "About 120 public reviews · 4.5/5."; a score of 4 without a count gives "Public
    // review rating around 4.0/5.". A count of zero is treated like none, and with neither value
    // the summary stays empty.
    if (pack.score) {
        // Out of 100 shows out of 5, one decimal, an exact half to the even digit.
        const double shown =
            *pack.score <= 5 ? *pack.score : std::nearbyint(*pack.score / 20 * 10) / 10;
        pack.summary =
            counted ? fmt::format("About {} public reviews · {}/5.", *pack.count, decimal(shown))
                    : fmt::format("Public review rating around {}/5.", decimal(shown));
    } else if (counted) {
        pack.summary = fmt::format("About {} public reviews on record.", *pack.count);
    }
    return pack;
}

SiteReputation::SiteReputation(ReputationHosts hosts, net::ServiceGet get)
    : get_(std::move(get)), hosts_(std::move(hosts)) {}

std::string SiteReputation::usable_key(std::string_view key, const ReputationHosts& hosts) {
    const std::string value = trim(key);
    const std::string low = to_lower_ascii(value);
    // Empty when the service address cannot be read. The test below checks for that because an
    // empty text is found in every string, which would refuse every key. Matching is done on the
    // lower-case copy, but the key is returned in its own case.
    const std::string api_host = reputation_host(hosts.api);
    // A pasted command line or URL is no key.
    if (value.empty() || low.starts_with("curl") || low.find("apikey=") != std::string::npos ||
        (!api_host.empty() && low.find(api_host) != std::string::npos))
        return {};
    return value;
}

void SiteReputation::configure(std::string_view key, std::optional<ReputationHosts> hosts) {
    std::lock_guard lock(mutex_);
    // The hosts go in first because `usable_key` compares the key with the new service address. An
    // unusable key is stored as an empty text, not left unset, so `api_key` then no longer turns
    // to the environment.
    if (hosts) hosts_ = std::move(*hosts);
    key_ = usable_key(key, hosts_);
}

std::string SiteReputation::api_key() {
    std::lock_guard lock(mutex_);
    // Set also when the key is empty, so the environment is read at most once and a later change
    // to it goes unnoticed.
    if (key_) return *key_;
    std::string found;
    for (const char* name : {"SCAMADVISER_API_KEY", "KIV_SCAMADVISER_API_KEY"}) {
        const char* value = std::getenv(name);
        // An unusable value does not end the search: the second name is tried when the first
        // holds, say, a pasted command line.
        if (value != nullptr && !(found = usable_key(value, hosts_)).empty()) break;
    }
    key_ = found;
    return *key_;
}

std::optional<ScamRating> SiteReputation::fetch(std::string_view host_or_url) {
    const std::string host = reputation_host(host_or_url);
    // A name without a dot, such as "localhost", is never sent to the service.
    if (host.empty() || !has_dot(host)) return std::nullopt;
    const std::string key = api_key();
    if (key.empty()) return std::nullopt;
    {
        // Locked for the lookup only. Holding the mutex through the request would stall callers
        // asking about other hosts; the price is that two calls for the same host may both ask,
        // the later answer replacing the earlier.
        std::lock_guard lock(mutex_);
        const auto kept = kept_.find(host);
        if (kept != kept_.end()) {
            // The kept answer may itself be "no rating", which is returned just the same and
            // spares a repeated request.
            if (now() < kept->second.first) return kept->second.second;
            kept_.erase(kept);
        }
    }
    // Stores an answer, "no rating" included, and holds the map to its bound: expired entries go
    // first, and if it is still one over, the entry that comes first in the map is dropped. The
    // caller gets its answer even if that entry was the new one.
    const auto keep = [&](std::optional<ScamRating> answer) {
        std::lock_guard lock(mutex_);
        const double at = now();
        kept_[host] = {at + KEEP_SECONDS, answer};
        if (kept_.size() > MAX_KEPT)
            std::erase_if(kept_, [&](const auto& entry) { return entry.second.first <= at; });
        if (kept_.size() > MAX_KEPT) kept_.erase(kept_.begin());
        return answer;
    };
    // The key travels in the query, hence `carries_secret`. Both values are encoded so that a "&"
    // inside one cannot start another parameter.
    const net::ServiceReply reply =
        get_({.url = hosts_.api + "/v3/url/get?apikey=" + percent_encode(key) +
                     "&url=" + percent_encode(host),
              .headers = {{"accept", "application/json"}, {"User-Agent", "Kiv-Look/1"}},
              .timeout_seconds = REQUEST_TIMEOUT_SECONDS,
              .carries_secret = true});
    auto log = kiv::log::get("site_reputation");
    // A refused key and an unknown host (404) are kept as "no rating", so the same host is not
    // asked again until the entry expires. Other error statuses, a failed exchange and a broken
    // body return without keeping anything, and the next call tries again.
    if (reply.status == 403) {
        log->warn("ScamAdviser rejected the API key");
        return keep(std::nullopt);
    }
    if (reply.status == 404) return keep(std::nullopt);
    if (reply.status >= 400) {
        log->debug("ScamAdviser HTTP {} for {}", reply.status, host);
        return std::nullopt;
    }
    // Status 0 means the exchange itself failed. Parsing runs without exceptions and marks bad
    // JSON as discarded; the null used for status 0 is not discarded, so the next test names both
    // cases.
    const Json answer = reply.status == 0 ? Json() : Json::parse(reply.body, nullptr, false);
    if (reply.status == 0 || answer.is_discarded()) {
        log->debug("ScamAdviser fetch failed for {}: {}", host,
                   reply.status == 0 ? reply.failure : "not JSON");
        return std::nullopt;
    }
    if (!answer.is_object()) return keep(std::nullopt);
    const Json* meta_member = member(answer, "meta");
    const Json meta =
        meta_member != nullptr && meta_member->is_object() ? *meta_member : Json::object();
    const Json* score = member(answer, "score");
    const Json* blacklisted = member(answer, "blacklisted");
    ReviewPack pack = review_pack(answer, meta);
    std::string domain = text_of(answer, "domain");
    // The score is passed on as raw JSON, number or text, and read later by `whole_score`. Only a
    // JSON true counts as blacklisted; the text "true" does not.
    return keep(ScamRating{
        .host = host,
        .score = score != nullptr ? *score : Json(),
        .blacklisted =
            blacklisted != nullptr && blacklisted->is_boolean() && blacklisted->get<bool>(),
        .description = text_of(meta, "description"),
        .title = text_of(meta, "title"),
        .domain = domain.empty() ? host : domain,
        .score_status = text_of(answer, "score_status"),
        .reviews_summary = std::move(pack.summary),
        .reviews_score = pack.score,
        .reviews_count = pack.count,
        .score_reasons = reasons_of(answer, meta),
    });
}

std::string about_line(const std::optional<ScamRating>& rating) {
    if (!rating) return {};
    // From most to least telling: a description of 24 characters or more, a title of 14 or more,
    // then the bare domain.
    if (utf8_length(rating->description) >= MIN_DESCRIPTION_CHARS) return rating->description;
    if (utf8_length(rating->title) >= MIN_TITLE_CHARS) return rating->title;
    if (!rating->domain.empty()) return "Public site listed as " + rating->domain + ".";
    return {};
}

std::optional<TrustFact> trust_fact(const std::optional<ScamRating>& rating) {
    if (!rating) return std::nullopt;
    const std::optional<long long> score = whole_score(rating->score);
    if (!score) return std::nullopt;
    const long long n = *score;
    TrustFact fact;
    // Stands before the bands so that a blacklisted site with a score of 95 still reads as "bad".
    // The bands then run downwards, each relying on the one above having failed.
    if (rating->blacklisted) {
        fact.tone = "bad";
        fact.detail = fmt::format("Listed as risky (trust score {}/100).", n);
    } else if (n >= 80) {
        fact.tone = "ok";
        fact.detail = fmt::format("Trust score {}/100 — widely seen as legitimate.", n);
    } else if (n >= 60) {
        fact.tone = "ok";
        fact.detail = fmt::format("Trust score {}/100 — mixed but mostly fine.", n);
    } else if (n >= 40) {
        fact.tone = "warn";
        fact.detail = fmt::format("Trust score {}/100 — take a second look.", n);
    } else {
        fact.tone = "bad";
        fact.detail = fmt::format("Trust score {}/100 — often flagged as risky.", n);
    }
    return fact;
}

std::optional<TrustCard> trust_card(const std::optional<TrustFact>& fact,
                                    const std::optional<ScamRating>& rating) {
    if (!fact && !rating) return std::nullopt;
    TrustCard card;
    if (rating) {
        card.score = whole_score(rating->score);
        card.reviews_summary = rating->reviews_summary;
        // The first score reason stands in when there is no review summary.
        if (card.reviews_summary.empty() && !rating->score_reasons.empty())
            card.reviews_summary = rating->score_reasons.front();
        card.blacklisted = rating->blacklisted;
    }
    const std::string tone = fact ? fact->tone : "warn";
    card.detail = fact ? fact->detail : std::string();
    // A card with no score, summary or detail would be blank, so none is made.
    if (!card.score && card.reviews_summary.empty() && card.detail.empty()) return std::nullopt;
    card.status = tone == "ok" || tone == "warn" || tone == "bad" ? tone : "warn";
    // Reached when a rating comes without its fact: a score of 72 gives "Trust score 72/100."
    // under the status "warn".
    if (card.detail.empty() && card.score)
        card.detail = fmt::format("Trust score {}/100.", *card.score);
    return card;
}

// The first match wins and warnings come first, so a good tone cannot outweigh a low score: "ok"
// with 35 is "bad" and "ok" with 65 is "warn", while "ok" without a score is trusted. "fog" beats
// a high score but not one under 70. With a blank tone, 70 up to just under 80 ends as "neutral".
Recommendation recommend_for(std::string_view tone_word, std::optional<double> score,
                             bool blacklisted) {
    const std::string tone = to_lower_ascii(tone_word);
    if (blacklisted || tone == "stop" || tone == "bad")
        return {"careful", "Be careful — Kiv would not trust this site yet.", "bad"};
    if (score && *score < 40) return {"careful", "Be careful using this site.", "bad"};
    if (tone == "warn" || (score && *score < 70))
        return {"careful", "Be careful using this site.", "warn"};
    if (tone == "fog") return {"fog", "Kiv could not see enough to recommend this site.", "warn"};
    if (tone == "ok" || (score && *score >= 80))
        return {"trust", "This site can be trusted for normal browsing.", "ok"};
    return {"neutral", "Use your judgment on this site.", "warn"};
}

// Only builds the address; nothing is loaded here. Empty for a name without a dot, as in
// `logo_fallback_url`, so for a given host both are empty or neither is.
std::string logo_url(const ReputationHosts& hosts, std::string_view host) {
    const std::string name = reputation_host(host);
    if (!has_dot(name)) return {};
    return hosts.favicon + "/ip3/" + percent_encode(name) + ".ico";
}

std::string logo_fallback_url(const ReputationHosts& hosts, std::string_view host) {
    const std::string name = reputation_host(host);
    if (!has_dot(name)) return {};
    return hosts.favicon_fallback + "/s2/favicons?domain=" + percent_encode(name) + "&sz=128";
}

}  // namespace kiv::sense
