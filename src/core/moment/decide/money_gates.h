// The money host gates: whether a host is on the money skip list or otherwise trusted for
// money, and the two matchers that turn a host name into a money reason or a deception kind.
// Any thread. The DNS server and the proxy ask for every name they see (behind the pause
// question's cache), so the built-in lists are tried before the state file is read, and the
// state is read at most once per question.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/sense/brands/deception_hit.h"

namespace kiv::moment {

// The host (normal form) or its www twin is in SKIP_CHECK_EXACT or among the learned trusted
// money hosts. A sub-domain of a listed host is not on the list.
bool host_on_skip_list(std::string_view host);

// host_on_skip_list, unless trusted lists are off or a rush stack is live.
bool is_skip_check_host(std::string_view host);

// The host holds a live cool allowance, or is a skip-check host; never while trusted lists are
// off.
bool is_trusted_money_host(std::string_view host);

// What the money matcher found for a host.
struct MoneyMatch {
    bool hit = false;
    // bank_during_remote, bank_during_rush, remote_access or "sketchy_money:" and the entry;
    // none without a hit.
    std::optional<std::string> reason;
};

// The first of: a skip-listed or habit host while a rush stack is live (bank_during_remote with
// a remote-access tool running, else bank_during_rush); a trusted money host (no hit); a
// remote-desktop name; a sketchy money host, host word or buy host.
MoneyMatch match_hostname(std::string_view host);

// What the deception matcher found for a host.
struct DeceptionMatch {
    // The host as the site guard reads it (guard_norm): what callers compare the hit against.
    std::string host;
    // lookalike, clone, punycode, ip_literal, email_site or deception: the host is a hit on
    // its own. Other kinds (shortener, fresh, ...) are handed on without being a hit.
    bool hard = false;
    std::optional<std::string> kind;
    std::optional<sense::DeceptionHit> hit;  // its `domain` is in the site guard's host form
};

// The site guard's name checks (check_host) on the host; each brings the host to the guard
// form itself, so the host is handed over as given. A failing check counts as no deception.
DeceptionMatch match_deception(std::string_view host);

}  // namespace kiv::moment
