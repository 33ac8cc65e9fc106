// The payment-site check: does this host look like a trustworthy site to pay or sign in on? It
// reads the name (a lookalike or clone of a brand, a trusted brand tail), one TLS handshake on
// port 443, and the public page (given by the caller, or opened once through the guarded fetch),
// adds risk points per finding and comes to a verdict with a label, a plain line and a score
// delta. Results whose page was seen are kept 600 s per host and path.
//
// Blocking (the TLS probe up to 3 s per step, the fetch within its own limits): for worker
// threads, never the engine loop. The cache sits behind its own mutex.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/guarded_fetch.h"
#include "core/net/tls_probe.h"
#include "core/sense/site/reach_seal.h"
#include "core/sense/site/site_reach.h"

namespace kiv::moment {

inline constexpr double LEGIT_CACHE_SECONDS = 600;
inline constexpr std::size_t LEGIT_CACHE_MAX = 4000;

struct LegitTls {
    bool ok = false;
    std::string issuer;
};

// The card fields of the shared reach rule, and what the page told.
struct LegitResult : sense::ReachedResult {
    std::string title;
    std::string description;
    std::string site_name;
    LegitTls tls;
    std::vector<std::string> hops;
    bool need_actual_link = false;  // the text names no public host at all
};

// What the page tells.
struct PageRead {
    bool reachable = false;
    std::string final_host;
    std::string title;        // white space folded, at most 120 characters
    std::string description;  // the first of the meta and og descriptions of 20 or more, <= 220
    std::string site_name;    // og:site_name, at most 80 characters
    bool has_password_form = false;
    bool urgent_copy = false;
    bool login_copy = false;
    bool money_copy = false;
    std::string brand_in_page;
    bool packed_kit = false;
    bool download_story = false;
    bool could_not_see = false;
    std::vector<std::string> hops;
    std::string error;
};

PageRead page_from_fetch(std::string_view host, const net::FetchResult* fetch);

struct LegitAsk {
    std::string_view url;  // the page address; its path keys the cache
    const net::FetchResult* fetched = nullptr;
    const sense::ReachRecord* reach = nullptr;
    bool force = false;  // skip the cache read (the answer is still stored)
};

// The check's outside reach; the defaults are the program's, tests give loopback ones.
struct LegitSources {
    std::function<net::TlsProbe(std::string_view host)> tls;
    std::function<sense::ReachRecord(std::string_view url, const sense::GateAsk& ask)> get;
};
const LegitSources& default_legit_sources();

LegitResult check_payment_site(std::string_view host, const LegitAsk& ask = {},
                               const LegitSources& sources = default_legit_sources());

Json to_json(const LegitResult& result);

}  // namespace kiv::moment
