#include "core/check/check_sources.h"

#include "common/bound_peers.h"

namespace kiv::check {
namespace {

BoundPeers<CheckPeers>& bound() {
    static BoundPeers<CheckPeers> peers{CheckPeers{}};
    return peers;
}

}  // namespace

void bind_check_peers(CheckPeers peers) { bound().bind(std::move(peers)); }

const CheckSources& default_check_sources() {
    static const CheckSources sources{
        .expand = [](std::string_view link, bool force) { return sense::expand(link, force); },
        .public_get = [](std::string_view url,
                         const sense::GateAsk& ask) { return sense::public_get(url, ask); },
        .payment_site = [](std::string_view host,
                           const PaymentAsk& ask) { return check_payment_site(host, ask); },
        .kit_look =
            [](std::string_view host, std::string_view url, std::string_view html) {
                const std::shared_ptr<const CheckPeers> peers = bound().get();
                return peers->kit_look ? peers->kit_look(host, url, html)
                                       : std::optional<KitOverlay>();
            },
        .wallet_card =
            [](std::string_view text, std::string_view hostname) {
                const std::shared_ptr<const CheckPeers> peers = bound().get();
                return peers->wallet_card ? peers->wallet_card(text, hostname)
                                          : std::optional<CheckCard>();
            },
        .brief = [](std::string_view host,
                    const BriefCard& card) { return std::optional(build_brief(host, card)); },
    };
    return sources;
}

std::optional<CheckCard> check(std::string_view hostname, const CheckRequest& request) {
    return check_with(hostname, request, default_check_sources());
}

}  // namespace kiv::check
