/*
 * Finds out how old a domain is by asking the registry's RDAP service. look() reduces the host to
 * its registrable domain, tries the answer cache, picks a server from the bootstrap list through
 * server_for(), fetches the record with ask() and turns its registration date into days. Names
 * without a usable date are remembered as misses. The mutex guards the bootstrap address, the
 * service list and the answers, and is not held during a request.
 */
#include "core/sense/site/domain_look.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/clock.h"
#include "common/form_coding.h"
#include "common/idna.h"
#include "common/public_suffix.h"
#include "common/text.h"
#include "core/sense/site/site_reach.h"

namespace kiv::sense {
namespace {

constexpr std::size_t CREATED_KEEP = 32;

// Letters, digits and inner hyphens, 1 to 63 characters.
bool is_ldh_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

// The labels are views into `name`, which must outlive them. Empty labels are skipped, so "a..b."
// gives "a" and "b".
std::vector<std::string_view> labels_of(std::string_view name) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        if (end > start) labels.push_back(name.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return labels;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last in
    // the year. 1970-01-01 goes on as year 1969, giving era 4, yoe 369, doy 306 and doe 135080;
    // 584388 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates toward zero, so the shift by 399 makes negative years round down: year -1
    // falls in era -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // `m` is unsigned, so adding -3 wraps round to the wanted month index: March gives 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads `count` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
    // On failure `at` stays where it was; it moves only once all the digits are read.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += count;
    return value;
}

std::optional<double> civil_seconds(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return static_cast<double>(days_from_civil(year, month, day)) * 86400.0;
}

// YYYY-MM-DD, optionally followed by Thh:mm[:ss[.fraction]] and Z or ±hh:mm.
std::optional<double> iso_instant(std::string_view text) {
    // Each part is read in turn from `at`, and the size is checked before each single character is
    // read. "2024-01-01T02:00:00+02:00" gives 1704067200, midnight UTC of that day.
    std::size_t at = 0;
    const auto year = digits(text, at, 4);
    if (!year || at >= text.size() || text[at++] != '-') return std::nullopt;
    const auto month = digits(text, at, 2);
    if (!month || at >= text.size() || text[at++] != '-') return std::nullopt;
    const auto day = digits(text, at, 2);
    if (!day) return std::nullopt;
    std::optional<double> seconds = civil_seconds(*year, *month, *day);
    // Ends here for a bad month or day, and for a date alone, which means midnight UTC.
    if (!seconds || at == text.size()) return seconds;
    if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return std::nullopt;
    ++at;
    const auto hour = digits(text, at, 2);
    if (!hour || at >= text.size() || text[at++] != ':') return std::nullopt;
    const auto minute = digits(text, at, 2);
    if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
    int second = 0;
    if (at < text.size() && text[at] == ':') {
        ++at;
        const auto read = digits(text, at, 2);
        // 60 is let through for a leap second and counts as the first second of the next minute.
        if (!read || *read > 60) return std::nullopt;
        second = *read;
        if (at < text.size() && text[at] == '.') {
            ++at;
            const std::size_t begin = at;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
            // The fraction needs at least one digit, but its value is dropped.
            if (at == begin) return std::nullopt;
        }
    }
    *seconds += *hour * 3600.0 + *minute * 60.0 + second;
    // A time without a zone is taken as UTC.
    if (at == text.size()) return seconds;
    if (text[at] == 'Z' && at + 1 == text.size()) return seconds;
    if (text[at] != '+' && text[at] != '-') return std::nullopt;
    const int sign = text[at++] == '+' ? 1 : -1;
    const auto zone_hour = digits(text, at, 2);
    if (!zone_hour || at >= text.size() || text[at++] != ':') return std::nullopt;
    const auto zone_minute = digits(text, at, 2);
    if (!zone_minute || at != text.size()) return std::nullopt;
    // A zone ahead of UTC reads later than UTC does, so its offset is subtracted.
    return *seconds - sign * (*zone_hour * 3600.0 + *zone_minute * 60.0);
}

}  // namespace

std::string rdap_apex(std::string_view host_or_url) {
    const std::string host = reach_host(host_or_url);
    if (host.empty()) return {};
    // The suffix rules and the label check work on the ASCII form, so an international name is
    // converted first.
    const std::optional<std::string> ascii = idna_to_ascii(host);
    if (!ascii) return {};
    const std::vector<std::string_view> labels = labels_of(*ascii);
    if (labels.size() < 2 || !std::all_of(labels.begin(), labels.end(), is_ldh_label)) return {};
    return std::string(registrable_domain(*ascii, SuffixRules::icann));
}

// Each entry pairs a list of suffixes with a list of server addresses. The suffix with the most
// labels wins whatever the order: for "example.co.uk", "co.uk" beats "uk". Of two equally long
// matches the first stays.
std::optional<std::string> rdap_server(const Json& services, std::string_view apex) {
    if (!services.is_array()) return std::nullopt;
    const std::vector<std::string_view> apex_labels = labels_of(apex);
    std::optional<std::string> best;
    std::size_t best_length = 0;
    for (const Json& entry : services) {
        if (!entry.is_array() || entry.size() < 2 || !entry[0].is_array() || !entry[1].is_array())
            continue;
        std::optional<std::string> server;
        // The first https address is taken; an entry that has none is skipped.
        for (const Json& url : entry[1])
            if (url.is_string() && starts_with_ci(url.get<std::string>(), "https://")) {
                server = url.get<std::string>();
                break;
            }
        if (!server) continue;
        for (const Json& suffix : entry[0]) {
            if (!suffix.is_string()) continue;
            std::string name = to_lower_ascii(trim(suffix.get<std::string>()));
            while (name.starts_with('.')) name.erase(0, 1);
            const std::vector<std::string_view> labels = labels_of(name);
            // The size test also protects the comparison below, which reads as many apex labels as
            // the suffix has.
            if (labels.empty() || labels.size() > apex_labels.size() ||
                labels.size() <= best_length)
                continue;
            // Compared from the last label backwards, so "uk" meets the end of the name and
            // matches whole labels only.
            if (std::equal(labels.rbegin(), labels.rend(), apex_labels.rbegin())) {
                best = server;
                best_length = labels.size();
            }
        }
    }
    return best;
}

std::string rdap_created(const Json& answer) {
    const Json* events = find_member(answer, "events");
    if (events == nullptr || !events->is_array()) return {};
    std::string fallback;
    for (const Json& event : *events) {
        if (!event.is_object()) continue;
        const Json* date = find_member(event, "eventDate");
        if (date == nullptr || !date->is_string()) continue;
        std::string when = trim(date->get<std::string>());
        if (when.empty()) continue;
        const Json* action = find_member(event, "eventAction");
        const std::string what = action != nullptr && action->is_string()
                                     ? to_lower_ascii(action->get<std::string>())
                                     : std::string();
        // Wins over a fallback found earlier, so the order of events does not matter.
        if (what == "registration") return when;
        if (fallback.empty() && (what == "created" || what == "registered"))
            fallback = std::move(when);
    }
    return fallback;
}

std::optional<std::int64_t> age_in_days(std::string_view date, double now_unix) {
    std::optional<double> instant = iso_instant(date);
    // A time part that cannot be read still leaves the date: "2024-01-01T00:00:00+0100" lacks the
    // colon in its zone and is read as 2024-01-01.
    if (!instant && date.size() >= 10) instant = iso_instant(date.substr(0, 10));
    if (!instant) return std::nullopt;
    const double seconds = now_unix - *instant;
    // A date in the future gives 0, and part days are dropped: 172799 seconds are 1 day.
    return seconds <= 0 ? 0 : static_cast<std::int64_t>(std::floor(seconds / 86400.0));
}

DomainLook::DomainLook(std::string bootstrap_url, net::ServiceGet get)
    : get_(std::move(get)), bootstrap_url_(std::move(bootstrap_url)) {}

void DomainLook::set_bootstrap_url(std::string url) {
    std::lock_guard lock(mutex_);
    bootstrap_url_ = std::move(url);
}

std::optional<Json> DomainLook::ask(const std::string& url) {
    const net::ServiceReply reply =
        get_({.url = url,
              .headers = {{"Accept", "application/rdap+json, application/json"},
                          {"User-Agent", "Kiv-RDAP/1"}},
              .timeout_seconds = REQUEST_TIMEOUT_SECONDS});
    if (reply.status == 0 || reply.status >= 400) return std::nullopt;
    // Parsing without exceptions turns a malformed body into a discarded value, which fails the
    // object test.
    Json answer = Json::parse(reply.body, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    return answer;
}

std::optional<std::string> DomainLook::server_for(const std::string& apex) {
    Json services;
    std::string bootstrap_url;
    {
        std::lock_guard lock(mutex_);
        // An empty list counts as not held, so it is asked for again however recent it is.
        if (!services_.empty() && services_read_at_ &&
            now() - *services_read_at_ < BOOTSTRAP_KEEP_SECONDS)
            return rdap_server(services_, apex);
        // Copied out so that the request runs without the lock. If it fails, this copy still
        // answers, even past its keeping time.
        services = services_;
        bootstrap_url = bootstrap_url_;
    }
    // A failed read keeps the list held before, and its time, so the next look tries again.
    if (const std::optional<Json> bootstrap = ask(bootstrap_url)) {
        const Json* fresh = find_member(*bootstrap, "services");
        if (fresh != nullptr && fresh->is_array()) {
            services = *fresh;
            // Two threads may both refresh the list; the later write stays.
            std::lock_guard lock(mutex_);
            services_ = services;
            services_read_at_ = now();
        }
    }
    return rdap_server(services, apex);
}

void DomainLook::keep(const std::string& apex, const NameDate& answer, double at) {
    std::lock_guard lock(mutex_);
    answers_[apex] = {at, answer};
    if (answers_.size() <= MAX_ANSWERS) return;
    // Expired answers go first, and only if that is not enough do the oldest ones follow. The full
    // scan runs only when the table has outgrown its limit.
    std::erase_if(answers_,
                  [&](const auto& kept) { return at - kept.second.first >= ANSWER_KEEP_SECONDS; });
    while (answers_.size() > MAX_ANSWERS)
        answers_.erase(std::min_element(
            answers_.begin(), answers_.end(),
            [](const auto& a, const auto& b) { return a.second.first < b.second.first; }));
}

NameDate DomainLook::look(std::string_view host_or_url, bool live) {
    const std::string apex = rdap_apex(host_or_url);
    if (apex.empty()) return {.miss = true};
    // Comes before the cache, so without `live` even a held answer is not given.
    if (!live) return {};
    {
        std::lock_guard lock(mutex_);
        const auto kept = answers_.find(apex);
        if (kept != answers_.end() && now() - kept->second.first < ANSWER_KEEP_SECONDS)
            return kept->second.second;
    }
    const NameDate miss{.miss = true};
    const std::optional<std::string> server = server_for(apex);
    if (!server) {
        // Misses are kept too, so the same name is not asked about again until the entry expires.
        keep(apex, miss, now());
        return miss;
    }
    std::string url = *server;
    // A base ending in "v1" or in "v1/" leads to the same "v1/domain/example.com".
    if (!url.ends_with('/')) url += '/';
    const std::optional<Json> answer = ask(url + "domain/" + percent_encode(apex));
    const std::string created = answer ? rdap_created(*answer) : std::string();
    // One reading serves both the age and the time the answer is stored under.
    const double at = now();
    const std::optional<std::int64_t> age =
        created.empty() ? std::nullopt : age_in_days(created, at);
    if (!age) {
        keep(apex, miss, at);
        return miss;
    }
    // The age was worked out from the full text; only the date handed on is cut. An age equal to
    // YOUNG_BELOW_DAYS is no longer young.
    const NameDate found{.seen = true,
                         .created = utf8_prefix(created, CREATED_KEEP),
                         .age_days = age,
                         .young = *age < YOUNG_BELOW_DAYS};
    keep(apex, found, at);
    return found;
}

}  // namespace kiv::sense
