/*
 * Translates between the Check's records and the moment engine's: each function calls the moment
 * engine's look and copies or moves the result into the Check's type field by field. No state is
 * kept between calls.
 */
#include "core/engine/check_looks.h"

#include "core/moment/pause/wallet_check.h"

namespace kiv::core {

check::LegitResult payment_site_for_check(std::string_view host, const check::PaymentAsk& ask,
                                          const moment::LegitSources& sources) {
    // The optional parts of the ask go over as plain pointers into `ask`, null when absent, so
    // `ask` has to stay alive until this call returns.
    const moment::LegitResult found =
        moment::check_payment_site(host,
                                   {.url = ask.url,
                                    .fetched = ask.fetched ? &*ask.fetched : nullptr,
                                    .reach = ask.reach ? &*ask.reach : nullptr,
                                    .force = ask.force},
                                   sources);
    check::LegitResult out;
    // Both result types share the ReachedResult base, so this one assignment copies all of its
    // fields; the fields outside the base follow one by one, and a new one has to be added here by
    // hand.
    static_cast<sense::ReachedResult&>(out) = found;
    out.need_actual_link = found.need_actual_link;
    out.title = found.title;
    out.description = found.description;
    out.site_name = found.site_name;
    out.tls = {.ok = found.tls.ok, .issuer = found.tls.issuer};
    out.hops = found.hops;
    return out;
}

std::optional<check::WalletLook> wallet_for_check(std::string_view text) {
    // The look comes first, so text without a wallet gives an empty optional and not a verdict
    // about nothing.
    if (!moment::looks_like_wallet(text)) return std::nullopt;
    moment::WalletCheckResult found = moment::check_wallet(text);
    // `found` is a local that nothing reads afterwards, so its texts and signals are moved out.
    return check::WalletLook{.verdict = std::move(found.verdict),
                             .label = std::move(found.label),
                             .plain = std::move(found.plain),
                             .score_delta = found.score_delta,
                             .signals = std::move(found.signals),
                             .soft_line = std::move(found.soft_line),
                             .education_line = std::move(found.education_line),
                             .feed_line = std::move(found.feed_line),
                             .kicker = std::move(found.kicker),
                             .card_plain = std::move(found.card_plain),
                             .how = std::move(found.how),
                             .listed = found.listed,
                             .shape = std::move(found.shape)};
}

}  // namespace kiv::core
