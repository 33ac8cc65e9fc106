// Who the Check asks: the short-link expansion, the gated public page look and the payment-site
// look of the sense side, and the scam-kit look and wallet check of the moment engine above it,
// which the engine binds at start (unbound: no overlay, no wallet card). Tests hand in fakes.
// Every member may block for a look; any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/check/kiv_check.h"
#include "core/check/payment_site.h"
#include "core/sense/links/short_links.h"
#include "core/sense/site/site_reach.h"

namespace kiv::check {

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
    std::function<std::optional<KitOverlay>(std::string_view host, std::string_view url,
                                            std::string_view html)>
        kit_look;
    // Not built yet: the wallet check of copied addresses; meanwhile no text reads as a wallet.
    std::function<std::optional<CheckCard>(std::string_view text, std::string_view hostname)>
        wallet_card;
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
