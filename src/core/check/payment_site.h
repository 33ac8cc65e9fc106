// The payment-site look that a Check starts from: does this host look like a trustworthy place
// to pay or sign in, from its name (a lookalike or clone of a known brand, a trusted brand tail)
// and the one public copy of its page. Each finding adds a signal word and risk points; the
// points set the verdict. Blocks while it fetches the page itself (workers only); any thread.
// Not built yet: the TLS handshake probe, the packed-kit and download-story page tests and the
// 600 s answer cache; meanwhile no TLS or kit signal is added and every call looks again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/guarded_fetch.h"
#include "core/sense/links/redirect_chain.h"
#include "core/sense/site/reach_seal.h"
#include "core/sense/site/site_reach.h"

namespace kiv::check {

struct LegitResult : sense::ReachedResult {
    bool need_actual_link = false;
    std::string title;
    std::string site_name;
    std::vector<std::string> hops;  // of the page read
    std::optional<sense::RedirectChainResult> redirect_chain;
};

struct PaymentAsk {
    bool force = false;
    std::string url;                          // the page address; the host's root when empty
    std::optional<net::FetchResult> fetched;  // read without fetching, even when empty
    std::optional<sense::ReachRecord> reach;
};

// The risk points' verdicts.
inline constexpr int FAKE_RISK = 55;
inline constexpr int CAUTION_RISK = 25;

// The sealed result for `host`; a host that does not look public gives the need-a-real-link
// result without any look.
LegitResult check_payment_site(std::string_view host, const PaymentAsk& ask = {});

}  // namespace kiv::check
