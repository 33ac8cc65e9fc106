/*
 * Maps known typed hosts to their canonical host, with a sentence telling the person so, and
 * rewrites URLs to match. resolve_host cleans the name before the lookup; canonical_url replaces
 * the asked host wherever it occurs in the text, the path and query included.
 */
#include "core/sense/links/host_alias.h"

#include <array>

#include "common/text.h"

namespace kiv::sense {
namespace {

struct HostAlias {
    std::string_view typed;
    std::string_view canonical;
    std::string_view label;
};

// Hosts are compared without "www.", so one row covers both forms.
constexpr std::array<HostAlias, 1> HOST_ALIASES{{
    {"googlemeet.com", "meet.google.com", "Google Meet"},
}};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop. The searched text must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::pair<std::string, std::optional<std::string>> resolve_host(std::string_view host) {
    std::string name = to_lower_ascii(trim_view(host));
    while (name.ends_with('.')) name.pop_back();
    if (name.starts_with("www.")) name.erase(0, 4);
    if (name.empty()) return {};
    for (const HostAlias& alias : HOST_ALIASES) {
        if (name == alias.typed) {
            const std::string canonical(alias.canonical);
            return {canonical,
                    "That's " + std::string(alias.label) + " - checked " + canonical + "."};
        }
    }
    return {std::move(name), std::nullopt};
}

std::string canonical_url(std::string_view url, std::string_view asked_host,
                          std::string_view canonical_host) {
    std::string out(url);
    if (url.empty() || asked_host.empty() || canonical_host.empty() || asked_host == canonical_host)
        return out;
    replace_all(out, "www." + std::string(asked_host), canonical_host);
    replace_all(out, asked_host, canonical_host);
    return out;
}

}  // namespace kiv::sense
