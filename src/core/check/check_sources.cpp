/*
 * Gives the Check its working collaborators: check() runs check_with over one shared CheckSources,
 * built on first use. Link expansion and page fetching go straight to the sense side, while the
 * payment-site, kit and wallet lambdas go through a process-wide holder that bind_check_peers
 * fills. Those three read the holder on each call, so a bind made after the sources were first
 * used still takes effect.
 */
#include "core/check/check_sources.h"

#include "common/bound_peers.h"
#include "core/check/wallet_card.h"

namespace kiv::check {
namespace {

BoundPeers<CheckPeers>& bound() {
    // A function-local static is built on first use, so binding works even during another file's
    // static initialization; it starts with empty peers.
    static BoundPeers<CheckPeers> peers{CheckPeers{}};
    return peers;
}

// Without the moment engine nothing judges the site: the card starts from "unknown" over the
// reach the Check already has.
LegitResult unjudged(std::string_view host, const PaymentAsk& ask) {
    LegitResult out;
    out.verdict = "unknown";
    out.domain = std::string(host);
    out.asked_host = std::string(host);
    out.url = ask.url;
    sense::attach_reach(
        out, ask.reach ? *ask.reach : sense::name_only(sense::GATE_CHECK, host, ask.url));
    return out;
}

}  // namespace

void bind_check_peers(CheckPeers peers) { bound().bind(std::move(peers)); }

const CheckSources& default_check_sources() {
    static const CheckSources sources{
        .expand = [](std::string_view link, bool force) { return sense::expand(link, force); },
        .public_get = [](std::string_view url,
                         const sense::GateAsk& ask) { return sense::public_get(url, ask); },
        .payment_site =
            [](std::string_view host, const PaymentAsk& ask) {
                // The local shared_ptr keeps this set of peers alive until the call ends, even
                // when a new bind replaces it meanwhile.
                const std::shared_ptr<const CheckPeers> peers = bound().get();
                return peers->payment_site ? peers->payment_site(host, ask) : unjudged(host, ask);
            },
        .kit_look =
            [](std::string_view host, std::string_view url, std::string_view html) {
                const std::shared_ptr<const CheckPeers> peers = bound().get();
                return peers->kit_look ? peers->kit_look(host, url, html)
                                       : std::optional<KitOverlay>();
            },
        .wallet_card = [](std::string_view text,
                          std::string_view hostname) -> std::optional<CheckCard> {
            const std::shared_ptr<const CheckPeers> peers = bound().get();
            if (!peers->wallet_check) return std::nullopt;
            // The text first, then the host name.
            for (const std::string_view holder : {text, hostname}) {
                // The first holder with an answer wins, so an address in the text is reported
                // ahead of one in the host name.
                if (const std::optional<WalletLook> look = peers->wallet_check(holder))
                    return wallet_card(*look, holder, hostname);
            }
            return std::nullopt;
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
