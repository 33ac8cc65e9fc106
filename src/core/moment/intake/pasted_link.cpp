/*
 * Turns copied text into a pause, a heads-up or no answer. pause_now first calls inspect, which
 * takes a hit from the clipboard check or from the link's own host and may pass it to deepen,
 * where a Kiv Check can rewrite its domain, kind and wording. The resulting hit is recorded and
 * evaluated, and the flags and band of that snapshot decide between opening a pause and creating a
 * site alert. Short-link expansion, the Check, its elevation test and the pause opening go through
 * PastedLinkCalls, so a caller can replace them.
 */
#include "core/moment/intake/pasted_link.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "common/text.h"
#include "core/moment/decide/hold_gates.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/score/band.h"
#include "core/moment/score/moment_score.h"
#include "core/net/fetch_url.h"
#include "core/net/public_fetch.h"
#include "core/sense/brands/site_guard.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::moment {
namespace {

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

constexpr std::array<std::string_view, 6> CHECK_NOW_KINDS = {
    "punycode", "deception", "lookalike", "email_scam", "email_site", "ip_literal"};
constexpr std::array<std::string_view, 4> CAUTION_ELEVATES = {"lookalike", "punycode", "shortener",
                                                              "deception"};
constexpr std::array<std::string_view, 4> UNFOLLOWED_SHORT_LINK = {"cloaked", "rate_limited",
                                                                   "fetch_failed", "no_path"};

// Gives the first non-empty text, so the order of each list is its order of preference; all empty
// gives an empty string.
std::string first_of(std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts)
        if (!text.empty()) return std::string(text);
    return {};
}

// The Check found nothing it could trust: it says so, or it could not follow the short link.
bool saw_nothing(const check::CheckCard& card) {
    const bool said =
        std::find(card.signals.begin(), card.signals.end(), "could_not_see") != card.signals.end();
    return said || iequals_ascii(card.label, "could not see") ||
           (card.short_link && one_of(card.short_link->error, UNFOLLOWED_SHORT_LINK));
}

// The hit deepened with a Kiv Check of its host. Unforced, it stands only when the Check
// elevates; forced, a likely fake or a cautious card is enough.
std::optional<PastedHit> deepen(const sense::DeceptionHit& hit, const std::string& link,
                                bool forced, const PastedLinkCalls& calls) {
    if (hit.domain.empty()) return std::nullopt;
    // For a followed short link the Check should see where it ends, so the final address comes
    // before the start address, and the copied link is the last resort.
    const std::string address =
        hit.short_link ? first_of({hit.short_link->final_url, hit.short_link->start_url, link})
                       : link;
    if (address.empty() && !forced) return std::nullopt;

    const std::optional<check::CheckCard> card = calls.kiv_check(
        hit.domain, {.force = false,
                     .reason = first_of({hit.kind, "clipboard"}),
                     .url = address.empty() ? "https://" + hit.domain + "/" : address});
    if (!card) return std::nullopt;

    PastedHit deeper{
        .hit = hit, .check_now = true, .pasted_link = true, .url = address, .kiv_check = card};
    // The card may name another domain than the hit; from here on that one is recorded, evaluated
    // and shown.
    if (!card->domain.empty()) deeper.hit.domain = card->domain;
    sense::DeceptionHit& marked = deeper.hit;

    // Comes before the elevation test, so a card that saw nothing still returns a hit, even
    // unforced, and is not taken for an all-clear.
    if (saw_nothing(*card)) {
        marked.headline = "Hang on";
        // A short link that could not be followed becomes a strong hit of its own kind; any other
        // unseen link keeps its kind and sets could_not_see instead.
        if (hit.kind == "shortener" || card->short_link) {
            marked.kind = "shortener_cloaked";
            marked.plain = first_of({card->card_plain, voice::REACH_COULD_NOT_SEE});
            marked.strength = "strong";
        } else {
            marked.kind = first_of({hit.kind, "clipboard"});
            marked.plain = first_of(
                {card->card_plain, card->plain, "Kiv could not see where this link goes."});
            deeper.could_not_see = true;
        }
        return deeper;
    }

    // A caution card elevates only for the listed kinds. An unforced "shortener" hit with a
    // caution card stands; an "ip_literal" hit with the same card stands only because it was
    // forced, through `warns`.
    const bool elevate =
        calls.should_elevate(&*card) ||
        (card->verdict == check::CheckVerdict::caution && one_of(hit.kind, CAUTION_ELEVATES));
    const bool warns = card->verdict == check::CheckVerdict::likely_fake ||
                       card->verdict == check::CheckVerdict::caution;
    if (!elevate && !(forced && warns)) return std::nullopt;
    marked.kind = first_of({hit.kind, "deception"});
    marked.plain = first_of({card->card_plain, card->soft_line, hit.plain});
    marked.headline = first_of({card->soft_line, hit.headline, "Hang on"});
    return deeper;
}

}  // namespace

std::optional<PastedHit> inspect(std::string_view text, const PastedLinkCalls& calls) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;

    std::optional<sense::DeceptionHit> hit = moment::check_clipboard_url(trimmed, calls.expand);
    const std::string link = sense::url_from_text(trimmed).value_or(std::string());

    std::string host = hit ? hit->domain : std::string();
    // The clipboard check gave no host, so the link supplies it; without a hit, the host check is
    // asked first and the wall check only if that finds nothing.
    if (host.empty() && !link.empty()) {
        host = sense::link_host(link);
        if (!hit && !host.empty()) {
            hit = sense::check_host(host);
            if (!hit) hit = sense::check_wall(host, link);
        }
    }
    if (!hit) return std::nullopt;
    if (host.empty()) host = hit->domain;
    // Tested before either deepening, so a practice host never costs a Check.
    if (net::is_practice_host(host)) return std::nullopt;

    // These hits survive a Check that does not bear them out: when deepen gives none, the plain
    // hit is returned without a card or url.
    if (one_of(hit->kind, CHECK_NOW_KINDS) || hit->strength == "strong") {
        if (std::optional<PastedHit> deeper = deepen(*hit, link, true, calls)) return deeper;
        return PastedHit{.hit = *hit, .check_now = true, .pasted_link = true};
    }
    // A weaker hit has no such fallback: whatever deepen answers is final, so an unremarkable card
    // drops it.
    if (hit->kind == "shortener" || hit->short_link || (!link.empty() && !host.empty()))
        return deepen(*hit, link, false, calls);
    return std::nullopt;
}

namespace {

PastedHold hold_from(moment::MoneyPause hold, const PastedHit& found) {
    PastedHold answer{.hold = std::move(hold), .check_kind = found.hit.kind};
    // The pause keeps its own wording unless the hit brings some.
    if (!found.hit.plain.empty()) answer.hold.plain = found.hit.plain;
    if (const std::optional<check::CheckCard>& card = found.kiv_check) {
        answer.kiv_check = card;
        answer.reach = card->reach;
        // `how` repeats this line, so both hold the card's reach line, or its `how` text when the
        // reach line is empty.
        answer.reach_line = first_of({card->reach_line, card->how});
        answer.how = answer.reach_line;
        answer.check_surface = card->surface;
        answer.check_line = card->soft_line;
    }
    return answer;
}

}  // namespace

std::optional<PastedAnswer> pause_now(std::string_view text, const PastedLinkCalls& calls) {
    const std::optional<PastedHit> found = inspect(text, calls);
    if (!found) return std::nullopt;
    const sense::DeceptionHit& hit = found->hit;
    const std::string reason = first_of({hit.kind, "deception"});
    const std::string mode = moment::get_quiet_mode();

    // A substring search, so both "shortener" and the "shortener_cloaked" kind set by deepen go to
    // the shortener rail.
    const bool short_link = hit.kind.find("shortener") != std::string::npos;
    moment::record_signal("deception", hit.domain, reason, short_link ? "shortener" : "deception");
    moment::MomentSnapshot snapshot = moment::evaluate_host(hit.domain, reason, mode, "host", &hit);
    snapshot.domain = hit.domain;
    snapshot.reason = hit.kind;
    moment::sync_band_actions(snapshot);
    // Points into `found`, which must outlive the use below; null when the hit stood without a
    // Check.
    const check::CheckCard* card = found->kiv_check ? &*found->kiv_check : nullptr;
    moment::apply_soft_leave_on(snapshot, mode, reason, {.legit = card, .deception = &hit});

    // The flags are read only after the band sync and the soft leave-on step have had the
    // snapshot. An unset flag counts as false.
    if (!snapshot.should_pause.value_or(false)) {
        // Any one of three signs is enough for a heads-up: with should_whisper false but
        // soft_demoted true, the alert is still created.
        if (!snapshot.should_whisper.value_or(false) && !snapshot.soft_demoted &&
            band_from_text(snapshot.band) != Band::whisper)
            return std::nullopt;
        std::optional<moment::SiteAlert> alert =
            moment::site_alerts::create_alert("pasted_link", hit);
        if (!alert) return std::nullopt;
        return PastedWhisper{.alert = std::move(*alert), .soft_demoted = snapshot.soft_demoted};
    }

    // An opener that declines ends the call with no answer; it does not fall back to a heads-up.
    std::optional<moment::MoneyPause> hold = calls.open_pause(snapshot, "pasted_link");
    if (!hold) return std::nullopt;
    return hold_from(std::move(*hold), *found);
}

}  // namespace kiv::moment
