// How old a site's registered domain is, from the registries' public registration data (RDAP),
// and whether it is young. The registry for a domain is found through the RDAP bootstrap file
// for DNS. Blocking (up to two requests); for worker threads, any of them. The bootstrap list
// and the answers are cached under one lock that no request runs under.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/net/service_request.h"

namespace kiv::sense {

// The domain-age fact. All defaults: no look was made.
struct NameDate {
    bool seen = false;                     // a creation date was found and read
    std::string created;                   // as the registry wrote it, at most 32 characters
    std::optional<std::int64_t> age_days;  // whole days to now; 0 for a date in the future
    bool young = false;                    // age_days below YOUNG_BELOW_DAYS
    bool miss = false;                     // the look ran and found no usable date

    bool operator==(const NameDate&) const = default;
};

class DomainLook {
public:
    static constexpr std::int64_t YOUNG_BELOW_DAYS = 180;
    static constexpr double BOOTSTRAP_KEEP_SECONDS = 86400;
    static constexpr double ANSWER_KEEP_SECONDS = 3600;
    static constexpr std::size_t MAX_ANSWERS = 4096;

    static constexpr double REQUEST_TIMEOUT_SECONDS = 4.0;

    DomainLook(std::string bootstrap_url, net::ServiceGet get);

    // The age of the host's (or URL's) registered domain. Without `live` no request is made and
    // the answer is the all-default record. Never fails: a failure is a cached miss.
    NameDate look(std::string_view host_or_url, bool live = true);
    void set_bootstrap_url(std::string url);

private:
    // The JSON object a server answered; none for a status of 400 or more, a body that is not a
    // JSON object, or a failed exchange.
    std::optional<Json> ask(const std::string& url);
    std::optional<std::string> server_for(const std::string& apex);
    void keep(const std::string& apex, const NameDate& answer, double at);

    net::ServiceGet get_;
    std::mutex mutex_;
    std::string bootstrap_url_;                                   // guarded by mutex_
    Json services_ = Json::array();                               // guarded by mutex_
    std::optional<double> services_read_at_;                      // guarded by mutex_
    std::map<std::string, std::pair<double, NameDate>> answers_;  // guarded by mutex_
};

// The domain RDAP is asked about: the registrable name of the host (a URL's host, "www." and
// end dots dropped) in its ASCII form; empty when there is none or it is not a valid name.
std::string rdap_apex(std::string_view host_or_url);

// The RDAP server for an apex from the bootstrap's `services`: the longest matching suffix
// whose entry has an https server; the entry's first such server.
std::optional<std::string> rdap_server(const Json& services, std::string_view apex);

// The registration date of an RDAP domain answer ("registration", else "created" or
// "registered"); empty when there is none.
std::string rdap_created(const Json& answer);

// Whole days from an ISO 8601 date or date-time (a zone-less one read as UTC; else its first ten
// characters as a date) to `now_unix`; 0 when it lies ahead; none when unreadable.
std::optional<std::int64_t> age_in_days(std::string_view date, double now_unix);

}  // namespace kiv::sense
