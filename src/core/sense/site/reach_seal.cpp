/*
 * Decides which reach record a result carries and, when that record says the page could not be
 * seen, rewrites the card so that no earlier verdict survives as a pass. Control enters at the
 * sealing function, which picks a record, attaches it and then either stops or goes on to the
 * ironing step. Ironing fills the card fields first and attaches a second, could-not-see record
 * last, because it still reads the first one. The functions keep no state of their own and change
 * only the result passed in.
 */
#include "core/sense/site/reach_seal.h"

#include <algorithm>
#include <array>

#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::sense {
namespace {

constexpr std::string_view COULD_NOT_SEE_SIGNAL = "could_not_see";

// What the name alone shows stands even when the page was not seen.
bool is_name_fact(std::string_view signal) {
    // Prefixes match the start of a signal and the words below must match whole: "shortener:"
    // followed by text counts, while "punycode" with anything after it does not.
    static constexpr std::array<std::string_view, 3> PREFIXES = {"lookalike", "redirect_lookalike",
                                                                 "shortener:"};
    static constexpr std::array<std::string_view, 4> WORDS = {"tls_name_mismatch", "punycode",
                                                              "ip_literal", "wallet_reported"};
    return std::any_of(PREFIXES.begin(), PREFIXES.end(),
                       [&](std::string_view prefix) { return signal.starts_with(prefix); }) ||
           std::find(WORDS.begin(), WORDS.end(), signal) != WORDS.end();
}

void put_could_not_see_first(std::vector<std::string>& signals) {
    // A marker already in the list stays where it is, so sealing and then ironing adds it once.
    if (std::find(signals.begin(), signals.end(), COULD_NOT_SEE_SIGNAL) == signals.end())
        signals.insert(signals.begin(), std::string(COULD_NOT_SEE_SIGNAL));
    // The cut comes after the insert: 14 signals become 15 with the marker in front, and the last
    // one is dropped.
    if (signals.size() > MAX_RESULT_SIGNALS) signals.resize(MAX_RESULT_SIGNALS);
}

// Goes back through record() because attach_reach needs a full record, whose `how` line it shows.
ReachRecord from_copy(const ReachCopy& copy) {
    return record({.depth = copy.depth,
                   .gate = copy.gate,
                   .allowed = copy.allowed,
                   .url = copy.url,
                   .host = copy.host,
                   .error = copy.error});
}

}  // namespace

void attach_reach(ReachedResult& result, const std::optional<ReachRecord>& reach) {
    const ReachRecord& attached = reach ? *reach : name_only();
    result.reach = reach_copy(attached);
    result.how = attached.how;
    result.reach_line = attached.how;
}

// After this call `result.reach` is always set. A record passed in wins over the one the result
// already holds.
void seal_result(ReachedResult& result, const std::optional<ReachRecord>& reach) {
    std::optional<ReachRecord> chosen = reach;
    if (!chosen && result.reach) chosen = from_copy(*result.reach);
    if (!chosen) {
        const std::string& host = result.domain.empty() ? result.asked_host : result.domain;
        chosen = name_only(GATE_DENIED, host, result.url);
    }
    attach_reach(result, chosen);
    if (!is_could_not_see(*result.reach)) return;
    put_could_not_see_first(result.signals);
    // A name fact keeps the verdict and card texts as they were: "could_not_see" with "ip_literal"
    // returns here, while "could_not_see" with "kit_warn" is ironed.
    if (std::any_of(result.signals.begin(), result.signals.end(),
                    [](const std::string& signal) { return is_name_fact(signal); }))
        return;
    iron_could_not_see(result, result.domain);
}

// Can also be called without sealing first, so it puts in the marker itself and copes with a
// result that has no reach.
void iron_could_not_see(ReachedResult& result, std::string_view host, std::string_view plain) {
    std::erase(result.signals, "kit_warn");
    put_could_not_see_first(result.signals);
    result.verdict = "unknown";
    result.label = "Couldn't see";
    const std::string shown(!host.empty() ? host : result.domain);
    // The fog line may fall back to the result's own error, but the card facts get the reach's
    // error alone, empty when there is none.
    const std::string reach_error = result.reach ? result.reach->error : std::string();
    const std::string error = !reach_error.empty() ? reach_error : result.error;
    result.plain = !plain.empty() ? std::string(plain) : voice::fog_plain(shown, error);
    result.card_plain = result.plain;
    result.soft_line = std::string(voice::REACH_COULD_NOT_SEE);
    result.card_facts = voice::fog_facts(result.signals, reach_error);
    result.next_line = voice::fog_next_line();
    result.score_delta = 0;

    // A reference into the result, not a copy: it must be read in full before attach_reach
    // overwrites `result.reach`.
    const std::optional<ReachCopy>& old = result.reach;
    const std::string gate = old && !old->gate.empty() ? old->gate : std::string(GATE_CHECK);
    const std::string reach_host_text = old && !old->host.empty() ? old->host : shown;
    const std::string reach_url = old ? old->url : result.url;
    // Gate, host, URL and the allowed flag carry over from the old reach where it has them. The
    // error is never left empty; the marker word stands in.
    attach_reach(result, record({.depth = DEPTH_COULD_NOT_SEE,
                                 .gate = gate,
                                 .allowed = old ? old->allowed : true,
                                 .url = reach_url,
                                 .host = reach_host_text,
                                 .error = error.empty() ? COULD_NOT_SEE_SIGNAL : error}));
}

}  // namespace kiv::sense
