// Host-name forms shared by every list and look-up. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// The base form on the network side: trimmed, lower-case, every trailing dot removed.
std::string normalize_host(std::string_view host);

// The host without one leading "www." label (the sense and device sides compare this form).
std::string_view strip_www(std::string_view host);

// Calls `visit` with the host and each of its dotted suffixes, longest first:
// "a.b.c" gives "a.b.c", "b.c", "c". Stops early when `visit` returns true, and then returns
// true. Allocates nothing, so it suits the per-query verdict path.
template <class Visit>
bool for_each_suffix(std::string_view host, Visit&& visit) {
    while (!host.empty()) {
        if (visit(host)) return true;
        const std::size_t dot = host.find('.');
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return false;
}

// PAC-safe names: only lower-case ASCII letters, digits, "." and "-", never empty. Nothing
// else can close a string or a regex of the PAC script, so a name that fails is left out of
// the script rather than escaped.
bool is_pac_safe(std::string_view name);

}  // namespace kiv
