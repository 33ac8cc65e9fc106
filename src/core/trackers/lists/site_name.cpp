/*
 * Decides whether a name may carry a rule, in two stages. Reading brings the text to a host name
 * by one of three routes (URL, non-ASCII text, plain ASCII), and each ends in the same vetting,
 * which tests the shape before it looks up public suffixes. The answer holds either a host or a
 * refusal, so a caller can go by the refusal alone.
 */
#include "core/trackers/lists/site_name.h"

#include <algorithm>
#include <optional>

#include "common/host_name.h"
#include "common/idna.h"
#include "common/public_suffix.h"
#include "common/text.h"
#include "core/net/fetch_url.h"
#include "core/trackers/lists/host_form.h"

namespace kiv::trackers {
namespace {

constexpr std::size_t LABEL_MAX = 63;
constexpr std::string_view NOT_A_HOST = "Not a host name: ";
constexpr std::string_view PUBLIC_SUFFIX = "That is a public suffix, not a site: ";

SiteName refused(std::string_view line, std::string_view name) {
    return {.host = {}, .refusal = std::string(line) + std::string(name)};
}

bool labels_fit(std::string_view name) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        // An empty label has end equal to start, which catches an empty name, a leading or
        // trailing dot and "a..b" (start and dot are both 2 there).
        if (end == start || end - start > LABEL_MAX) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// "8.8.8.8", "10.1", "0x7f.1": a name that ends in a number is an address to some reader.
bool ends_in_number(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    std::string_view last = name.substr(dot == std::string_view::npos ? 0 : dot + 1);
    // A bare "0x" is too short to count as hex, and its x then fails the digit test. An empty last
    // label would pass all_of, but labels_fit has refused it before this runs.
    const bool hex = last.size() > 2 && last.starts_with("0x");
    if (hex) last.remove_prefix(2);
    return std::all_of(last.begin(), last.end(), [hex](char c) {
        return (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f');
    });
}

}  // namespace

SiteName vet_site_name(std::string_view name) {
    if (!valid_hostname(name) || !labels_fit(name) || ends_in_number(name))
        return refused(NOT_A_HOST, name);
    if (is_public_suffix(name, SuffixRules::all)) return refused(PUBLIC_SUFFIX, name);
    return {.host = std::string(name), .refusal = {}};
}

SiteName read_site_name(std::string_view given) {
    const std::string text = trim(given);
    if (text.find("://") != std::string::npos) {
        const net::FetchUrl url = net::read_fetch_url(text);
        return url.error.empty() ? vet_site_name(url.host) : refused(NOT_A_HOST, text);
    }
    if (!is_ascii(text)) {
        // The normal form drops the bytes of a label that has no A-label, so "shop\xff.example"
        // would read as shop.example: text that fails the conversion names no host.
        std::string name = to_lower_ascii(text);
        while (!name.empty() && name.back() == '.') name.pop_back();
        const std::optional<std::string> ascii = idna_to_ascii(name);
        // This refusal quotes the text as it was typed, while one from vet_site_name quotes the
        // converted name.
        return ascii ? vet_site_name(*ascii) : refused(NOT_A_HOST, text);
    }
    const NormalHost normal(text);
    return vet_site_name(normal.view());
}

}  // namespace kiv::trackers
