// The feed gate: which URLs the list manager may register or download block lists from. Only
// https, only the known feed hosts and the names below them, and only hosts whose every address
// is public (host_vetting.h). Blocking when it gets as far as resolving; for worker threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/net/host_vetting.h"

namespace kiv::net {

// A widening of the gate that only tests fill in (from a setting no person is meant to set), so
// that a loopback feed server passes: hosts taken as feed hosts beside the known ones, local
// addresses admitted anyway, and a resolver in place of the system's. Empty in every real run.
struct FeedGateWidening {
    std::vector<std::string> hosts;
    std::vector<std::string> addresses;
    HostResolver resolve;
};

struct FeedGateAnswer {
    bool ok = false;
    // "https_only", "no_host", "feed_host_not_allowed", "credentials" or a vetting word
    // (host_vetting.h); empty when ok.
    std::string reason;
    std::string url;   // the URL as it is to be sent (fetch_url.h): host in checked form
    std::string host;  // as read_fetch_url gives it
    int port = 443;    // the URL's port, 443 when it names none
    std::vector<std::string> addresses;  // the vetted addresses, when ok
};

// The host, lower-cased and without trailing dots, equals a known feed host or one of the
// widening's, or ends with "." and one of them. Pure.
bool feed_host_allowed(std::string_view host, const FeedGateWidening& widening = {});

// The word is one of the reasons above, or a vetting word: the gate refused the URL itself.
bool is_gate_refusal(std::string_view word);

// Trims the URL and gates it in this order: scheme, host, feed host, a user name or password
// in it, then the host's addresses.
FeedGateAnswer feed_url_allowed(std::string_view url, const FeedGateWidening& widening = {});

}  // namespace kiv::net
