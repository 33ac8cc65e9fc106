/*
 * Takes one answer word for a held item and sends it to whatever the id belongs to: an open pause
 * first, then a pending site alert, then a stored event. Pauses and alerts are settled by their
 * own resolvers, while an event's answer becomes a rule for its host and then a decision row. The
 * result is a variant, and its ok, error and to_json hide which kind of answer it holds. An id
 * that matches nothing is refused without touching a rule.
 */
#include "core/moment/hold/hold_decide.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <type_traits>

#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/hold/hold_decisions.h"
#include "core/moment/pause/pending_pauses.h"

namespace kiv::moment {
namespace {

auto log() { return kiv::log::get("hold_engine"); }

// The words accepted for all three kinds of item; what a word means for a pause or an alert is
// left to its resolver.
constexpr std::array<std::string_view, 9> WORDS = {
    "allow", "deny", "abort", "proceed", "accept", "keep_secured", "keep", "continue", "stop"};
// The rest of WORDS deny a network row.
constexpr std::array<std::string_view, 4> ALLOW_WORDS = {"allow", "proceed", "continue", "accept"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

HoldDecideAnswer refused(std::string_view error) { return {DecideRefusal{std::string(error)}}; }

// A missing store or a failed read gives the same result as no event, so decide ends in
// PAUSE_NOT_FOUND and no exception reaches its caller from here.
std::optional<persist::EventRow> stored_event(persist::EventStore* store, std::int64_t id) {
    if (store == nullptr) return std::nullopt;
    try {
        return store->get_event(id).get();
    } catch (const std::exception& e) {
        log()->debug("Event {} not read: {}", id, e.what());
        return std::nullopt;
    }
}

// Stopping an alert blocks the host the alert was about; a refused rule leaves the answer as it is.
AlertAnswer answer_alert(trackers::BlocklistManager* lists, std::string_view id,
                         const std::string& word) {
    AlertAnswer answer = site_alerts::resolve(id, word);
    // Goes by the decision in the answer, not the word given, so an alert that failed to resolve
    // or was not stopped adds no rule.
    if (!answer.ok || answer.decision != "stop" || lists == nullptr || !answer.hold) return answer;
    const std::string domain = normalize_host(answer.hold->domain);
    if (domain.empty()) return answer;
    const trackers::RuleResult rule = lists->add_custom_rule(domain, "hold_site_stop");
    if (!rule.ok) log()->debug("No rule for stopped alert {}: {}", domain, rule.error);
    return answer;
}

// Any accepted word outside ALLOW_WORDS denies: "continue" approves the host, while "keep" adds a
// rule against it.
HoldDecideAnswer answer_event(trackers::BlocklistManager* lists, const std::string& hold_id,
                              const persist::EventRow& event, const std::string& word) {
    // The rule and the decision row both use this normalized host, and an event without one has
    // nothing to apply a rule to.
    const std::string domain = normalize_host(event.domain);
    if (domain.empty()) return refused(DECIDE_NO_DOMAIN);
    if (lists == nullptr) return refused(DECIDE_NOT_APPLIED);
    const bool allow = listed(ALLOW_WORDS, word);
    const trackers::RuleResult applied =
        allow ? lists->approve_site(domain) : lists->add_custom_rule(domain, "hold_deny");
    if (!applied.ok) {
        log()->debug("Decision on {} not applied: {}", domain, applied.error);
        return refused(DECIDE_NOT_APPLIED);
    }
    // Recorded only once the rule is in place, so a refused rule leaves no decision behind. A row
    // that fails to save is only logged, because the rule already holds and the answer is still
    // true.
    const std::optional<HoldDecisionRow> row = record_decision(
        {.id = hold_id, .hold_class = "network", .domain = domain, .source = "hold_decide"},
        allow ? HoldDecision::allow : HoldDecision::deny);
    if (!row) log()->debug("Decision row for {} not saved", domain);
    return {NetworkDecision{.decision = allow ? "allow" : "deny",
                            .domain = domain,
                            .message = (allow ? "Allowed " : "Stopped ") + domain + "."}};
}

}  // namespace

Json NetworkDecision::to_json() const {
    return {{"ok", true}, {"decision", decision}, {"domain", domain}, {"message", message}};
}

Json DecideRefusal::to_json() const { return {{"ok", false}, {"error", error}}; }

// A refusal is never ok and a network decision is ok by its type alone; the other kinds carry
// their own flag. The branches must be `if constexpr`, since the first two types need not have an
// `ok` member.
bool HoldDecideAnswer::ok() const {
    return std::visit(
        [](const auto& place) {
            using Place = std::decay_t<decltype(place)>;
            if constexpr (std::is_same_v<Place, DecideRefusal>) {
                return false;
            } else if constexpr (std::is_same_v<Place, NetworkDecision>) {
                return true;
            } else {
                return place.ok;
            }
        },
        answer);
}

std::string HoldDecideAnswer::error() const {
    if (ok()) return {};
    // NetworkDecision has no error text, so it needs its own branch to compile even though the ok
    // test above has already returned for it.
    return std::visit(
        [](const auto& place) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(place)>, NetworkDecision>) {
                return {};
            } else {
                return place.error;
            }
        },
        answer);
}

Json HoldDecideAnswer::to_json() const {
    return std::visit([](const auto& place) { return place.to_json(); }, answer);
}

// Accepts plain decimal ids above zero after the prefix: "42" gives 42 and "007" gives 7, while an
// empty rest, "0", "-5" and "4x" give none.
std::optional<std::int64_t> event_hold_id(std::string_view hold_id) {
    if (!hold_id.starts_with(EVENT_HOLD_PREFIX)) return std::nullopt;
    const std::string_view digits = hold_id.substr(EVENT_HOLD_PREFIX.size());
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Checked before parsing because from_chars would take a leading minus sign.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), digit)) return std::nullopt;
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // All digits can still be too large for 64 bits; from_chars then reports an error and the id
    // is refused.
    if (error != std::errc() || end != digits.data() + digits.size() || id <= 0)
        return std::nullopt;
    return id;
}

HoldDecideAnswer decide(trackers::BlocklistManager* lists, persist::EventStore* store,
                        std::string_view raw_hold_id, std::string_view raw_word,
                        std::string_view gate_nonce, const PauseCollaborators& with) {
    // Trimmed and lower-cased before the check, so " Keep " passes as "keep" and the resolvers get
    // the plain form.
    const std::string word = to_lower_ascii(trim_view(raw_word));
    if (!listed(WORDS, word)) return refused(DECIDE_INVALID);
    const std::string hold_id = trim(raw_hold_id);
    if (hold_id.empty()) return refused(PAUSE_NOT_FOUND);

    // A pause answered meanwhile is refused by resolve_pause itself, which claims it under the
    // store's lock.
    if (get_pending_with(hold_id, with))
        return {resolve_pause(hold_id, word, {}, gate_nonce, with)};
    if (site_alerts::get_pending(hold_id)) return {answer_alert(lists, hold_id, word)};
    // Reached only when no open pause or alert has this id. An id of another form, or one whose
    // event cannot be read, falls through to the refusal below.
    if (const std::optional<std::int64_t> id = event_hold_id(hold_id)) {
        if (const std::optional<persist::EventRow> event = stored_event(store, *id))
            return answer_event(lists, hold_id, *event, word);
    }
    // Closed, expired or never there: no answer reaches a host through a stale card.
    return refused(PAUSE_NOT_FOUND);
}

}  // namespace kiv::moment
