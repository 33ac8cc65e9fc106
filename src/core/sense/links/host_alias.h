// Hosts people often mistype for a known service, and the real host a Check looks at instead,
// with the note that says so. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::sense {

// The host to check (trimmed, lower-case, without end dots and one leading "www.") and, for a
// mistyped host, the note "That's <service> - checked <real host>.". Empty gives empty.
std::pair<std::string, std::optional<std::string>> resolve_host(std::string_view host);

// `url` pointed at the canonical host in place of the asked one ("www." + asked first); the URL
// as it is when any of the three is empty or the hosts are the same.
std::string canonical_url(std::string_view url, std::string_view asked_host,
                          std::string_view canonical_host);

}  // namespace kiv::sense
