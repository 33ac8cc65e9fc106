// Who the Check asks: the short-link expansion and the gated public page look of the sense side,
// and the payment-site look, the scam-kit look and the wallet check of the moment engine above
// it, which the engine binds at start (unbound: no overlay, no wallet card, and the payment look
// answers "unknown" without a look). Tests hand in fakes. Every member may block for a look; any
// thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/check/kiv_check.h"
#include "core/net/guarded_fetch.h"
#include "core/sense/links/redirect_chain.h"
#include "core/sense/links/short_links.h"
#include "core/sense/site/reach_seal.h"
#include "core/sense/site/site_reach.h"

namespace kiv::check {

// What the payment-site look found: the card fields of the shared reach rule, and what the
// page told.
struct LegitResult : sense::ReachedResult {
    bool need_actual_link = false;
    std::string title;
    std::string description;
    std::string site_name;
    SiteTls tls;
    std::vector<std::string> hops;  // of the page read
    std::optional<sense::RedirectChainResult> redirect_chain;
};

struct PaymentAsk {
    bool force = false;
    std::string url;                          // the page address; the host's root when empty
    std::optional<net::FetchResult> fetched;  // read without fetching
    std::optional<sense::ReachRecord> reach;
};

// What the wallet check answers of a text that holds a wallet address.
struct WalletLook {
    std::string verdict = "unknown";
    std::string label;
    std::string plain;
    int score_delta = 0;
    std::vector<std::string> signals;
    std::string soft_line;
    std::string education_line;
    std::string feed_line;
    std::string kicker;
    std::string card_plain;
    std::string how;
    std::optional<bool> listed;
    std::string shape;
};

// What the scam-kit look of a page found.
struct KitOverlay {
    std::string action;  // "warn" when the page wears a kit's face
    std::string why;     // comma-separated why tags
    std::string line;
    bool name_young = false;   // the name's registration is young
    bool name_missed = false;  // the age look did not get an answer
};

// What the moment engine answers for the Check.
struct CheckPeers {
    std::function<LegitResult(std::string_view host, const PaymentAsk& ask)> payment_site;
    std::function<std::optional<KitOverlay>(std::string_view host, std::string_view url,
                                            std::string_view html)>
        kit_look;
    // None when the text holds no wallet address.
    std::function<std::optional<WalletLook>(std::string_view text)> wallet_check;
};

// Replaces the bound peers; a member left empty answers as unbound.
void bind_check_peers(CheckPeers peers);

struct CheckSources {
    std::function<sense::ShortLinkExpansion(std::string_view link, bool force)> expand;
    std::function<sense::ReachRecord(std::string_view url, const sense::GateAsk& ask)> public_get;
    std::function<LegitResult(std::string_view host, const PaymentAsk& ask)> payment_site;
    std::function<std::optional<KitOverlay>(std::string_view host, std::string_view url,
                                            std::string_view html)>
        kit_look;
    std::function<std::optional<CheckCard>(std::string_view text, std::string_view hostname)>
        wallet_card;
    std::function<std::optional<SiteBrief>(std::string_view host, const BriefCard& card)> brief;
};

// The program's parts, the moment's through the bound peers.
const CheckSources& default_check_sources();

// The Check with the given collaborators.
std::optional<CheckCard> check_with(std::string_view hostname, const CheckRequest& request,
                                    const CheckSources& sources);

}  // namespace kiv::check
