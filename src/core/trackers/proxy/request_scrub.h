// Request scrubbing for the plain-HTTP requests the proxy forwards: tracking parameters out of
// the target, a cross-site Referer dropped, DNT and Sec-GPC forced on, forwarding headers
// dropped. Pure functions over values, plus process-wide atomic counters; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::trackers {

// One header line as read: name and value, in the order they came.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

bool is_tracking_param(std::string_view key);

struct CleanedUrl {
    std::string text;  // the given text itself when nothing was removed
    int removed = 0;   // query pairs removed
};
CleanedUrl clean_url(std::string_view url);

struct ScrubActions {
    int referer = 0;
    int dnt = 0;
    int gpc = 0;
};
struct ScrubbedHeaders {
    HeaderList headers;
    ScrubActions actions;
};
ScrubbedHeaders scrub_http_headers(const HeaderList& headers, std::string_view request_host);

struct CleanSummary {
    int params_stripped = 0;
    int referer_scrubbed = 0;
    int headers_hardened = 0;  // 1 or 0
};
struct PreparedRequest {
    std::string request_line;  // "METHOD target HTTP/1.1\r\n"
    std::string target;        // the cleaned target (an absolute one stays absolute)
    HeaderList headers;
    CleanSummary summary;
};
PreparedRequest prepare_http_request(std::string_view method, std::string_view target,
                                     const HeaderList& headers, std::string_view request_host);

struct ScrubStats {
    std::uint64_t params_stripped = 0;
    std::uint64_t referers_scrubbed = 0;
    std::uint64_t headers_hardened = 0;
    std::uint64_t requests_cleaned = 0;
};
ScrubStats scrub_stats();

struct FreedomPromise {
    std::string_view title;
    std::string_view plain;
    std::string_view honest_limit;
};
FreedomPromise freedom_promise();

}  // namespace kiv::trackers
