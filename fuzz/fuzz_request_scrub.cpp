// libFuzzer target: the proxy's scrubbing of plain-HTTP requests. The bytes are the request
// target (first line), the request's host (second line) and header lines ("Name: value").
// Cleaning a target keeps what comes before its query and takes every tracking parameter at
// once, so a cleaned target cleans to itself; the scrubbed headers always carry DNT and Sec-GPC
// set to 1 and never a forwarding header.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"
#include "core/trackers/proxy/request_scrub.h"

using namespace kiv::trackers;

namespace {

std::string_view next_line(std::string_view& rest) {
    // Without a newline, find gives npos and min turns it into the end of the text. The newline is
    // consumed but not returned, a '\r' before it stays in the line, and an exhausted rest gives
    // empty lines.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return line;
}

std::string lower_name(std::string_view name) { return kiv::to_lower_ascii(kiv::trim_view(name)); }

void check_clean(std::string_view target) {
    const CleanedUrl cleaned = clean_url(target);
    if (cleaned.removed < 0) std::abort();
    if (cleaned.removed == 0) {
        if (cleaned.text != target) std::abort();
        return;
    }
    // What comes before the first '?' or '#' must survive: for "/a?x=1#f" that is "/a". With
    // neither present, the whole target must still lead the result.
    if (!cleaned.text.starts_with(target.substr(0, target.find_first_of("?#")))) std::abort();
    const CleanedUrl again = clean_url(cleaned.text);
    if (again.removed != 0 || again.text != cleaned.text) std::abort();
}

void check_headers(const HeaderList& headers, std::string_view host) {
    const ScrubbedHeaders scrubbed = scrub_http_headers(headers, host);
    const auto count = [](const HeaderList& list, std::string_view name) {
        // count_if gives a signed count, and the referer check below subtracts from it.
        return std::count_if(list.begin(), list.end(),
                             [&](const auto& header) { return lower_name(header.first) == name; });
    };
    for (const std::string_view forced : {"dnt", "sec-gpc"}) {
        if (count(scrubbed.headers, forced) == 0) std::abort();
    }
    // Looks at each header and not just the first match, so a duplicate DNT with another value
    // fails even beside a correct one.
    for (const auto& [name, value] : scrubbed.headers) {
        const std::string lower = lower_name(name);
        if ((lower == "dnt" || lower == "sec-gpc") && value != "1") std::abort();
        if (lower == "x-forwarded-for" || lower == "forwarded" || lower == "via") std::abort();
    }
    const ScrubActions& actions = scrubbed.actions;
    // The reported referer count must account for the exact difference: two sent and one reported
    // removed must leave one.
    if (count(scrubbed.headers, "referer") != count(headers, "referer") - actions.referer)
        std::abort();
    // These actions are 1 only for a header the request lacked. A request that sent "DNT: 0" must
    // come out with 1 as its value, yet without dnt reported as 1.
    if ((actions.dnt == 1) != (count(headers, "dnt") == 0) ||
        (actions.gpc == 1) != (count(headers, "sec-gpc") == 0))
        std::abort();
}

void check_prepared(std::string_view target, const HeaderList& headers, std::string_view host) {
    const PreparedRequest prepared = prepare_http_request("GET", target, headers, host);
    const CleanedUrl cleaned = clean_url(target);
    // The prepared request must match what clean_url and scrub_http_headers give on their own for
    // the same input, so the checks on those two hold for it as well.
    if (prepared.target != cleaned.text || prepared.summary.params_stripped != cleaned.removed)
        std::abort();
    // The target may hold any bytes, but the request line must be valid UTF-8, so the line cannot
    // always carry the target byte for byte.
    if (!prepared.request_line.starts_with("GET ") ||
        !prepared.request_line.ends_with(" HTTP/1.1\r\n") ||
        kiv::to_valid_utf8(prepared.request_line) != prepared.request_line)
        std::abort();
    if (prepared.headers != scrub_http_headers(headers, host).headers) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // The order of these calls sets the input format, since next_line moves rest forward each
    // time.
    const std::string_view target = next_line(rest);
    const std::string_view host = next_line(rest);
    HeaderList headers;
    while (!rest.empty()) {
        const std::string_view line = next_line(rest);
        const std::size_t colon = line.find(':');
        // Splits at the first colon, so "Host: a:80" keeps "a:80" as its value. A line without a
        // colon becomes a name with an empty value. Names stay untrimmed, which is why lower_name
        // trims before comparing.
        headers.emplace_back(line.substr(0, colon), colon == std::string_view::npos
                                                        ? std::string_view()
                                                        : kiv::trim_view(line.substr(colon + 1)));
    }
    check_clean(target);
    check_headers(headers, host);
    check_prepared(target, headers, host);
    return 0;
}
