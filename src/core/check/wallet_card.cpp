/*
 * Copies a wallet look into a Check card, fills its empty texts with the stock lines of the "pay"
 * surface, and appends the crypto limit sentence when the address is likely fake or listed.
 */
#include "core/check/wallet_card.h"

#include "core/voice/kiv_voice_lines.h"

namespace kiv::check {
namespace {

std::string or_else(const std::string& text, std::string_view fallback) {
    return text.empty() ? std::string(fallback) : text;
}

}  // namespace

CheckCard wallet_card(const WalletLook& look, std::string_view text, std::string_view hostname) {
    CheckCard card;
    // Verdict text that does not parse becomes unknown.
    card.verdict = check_verdict_from_text(look.verdict).value_or(CheckVerdict::unknown);
    card.label = look.label;
    card.plain = look.plain;
    card.score_delta = look.score_delta;
    card.signals = look.signals;
    if (card.signals.size() > sense::MAX_RESULT_SIGNALS)
        card.signals.resize(sense::MAX_RESULT_SIGNALS);
    card.surface = "pay";
    card.soft_line = or_else(look.soft_line, soft_line("pay"));
    card.education_line = or_else(look.education_line, education_line("pay"));
    // Takes the look's verdict text as given, not the parsed one.
    card.feed_line = or_else(look.feed_line, feed_line("pay", look.verdict, "held"));
    card.kicker = or_else(look.kicker, voice::KICKER_CHECK);
    // Falls back to the card's soft line, so soft_line must be filled first.
    card.card_plain = or_else(look.card_plain, card.soft_line);
    card.asked_host = std::string(hostname);
    card.wallet = true;
    card.listed = look.listed;
    card.shape = look.shape;
    const sense::ReachRecord reach = sense::name_only(sense::GATE_CHECK, {}, text);
    card.reach = sense::reach_copy(reach);
    card.reach_line = reach.how;
    card.how = or_else(look.how, reach.how);
    // Crypto sent to a reported address does not come back.
    if (card.verdict == CheckVerdict::likely_fake || look.listed.value_or(false)) {
        card.crypto_limit = std::string(CRYPTO_LIMIT);
        // The outer trim drops the joining space when card_plain is empty, leaving just the limit
        // sentence.
        card.card_plain = trim(trim(card.card_plain) + " " + card.crypto_limit);
        card.plain = trim(trim(card.plain) + " " + card.crypto_limit);
    }
    return card;
}

}  // namespace kiv::check
