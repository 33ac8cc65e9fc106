/*
 * Judges one host through a chain of facts, early exits, a scored snapshot, hold gates and a fused
 * verdict. pure_steps runs up to the first blocking call and returns a finished snapshot or a
 * FetchStep that carries the facts by value, so the rest can run later without looking the host up
 * again. A scored moment ends in finish_scored with or without the Check, so both ways share the
 * same gates. A short link's landing host starts the chain again from the top. The Check, the
 * fusion and the script count each work on a copy of the snapshot, which replaces it only on
 * success; other standard exceptions become a failed status in the public functions.
 */
#include "core/moment/decide/host_evaluation.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/decide/hold_gates.h"
#include "core/moment/pause/pause_script.h"
#include "core/moment/score/band.h"
#include "core/moment/score/moment_rails.h"
#include "core/tissue/decide.h"
#include "core/trackers/verdict/money_trust.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::moment {
namespace {

constexpr std::string_view LOGGER = "money_pause";
constexpr std::string_view MONEY_PATTERN = "money_pattern";

// Deception kinds that name the moment in place of a money reason.
constexpr std::array OVER_MONEY_KINDS = {"lookalike"sv,         "clone"sv,      "punycode"sv,
                                         "ip_literal"sv,        "email_site"sv, "email_scam"sv,
                                         "shortener_cloaked"sv, "short_hide"sv};

// Error words of a followed short link that kept its land from us; empty when it gave none.
constexpr std::array CLOAKED_ERRORS = {"cloaked"sv, "rate_limited"sv, "fetch_failed"sv, "no_path"sv,
                                       ""sv};

// Words that make the danger facts junk-shaped, found as plain substrings of the joined facts
// (so "ad" also matches inside "download").
constexpr std::array JUNK_WORDS = {"cname_hide"sv,    "shape_hide"sv, "cloak"sv, "slipped"sv,
                                   "tracker_shape"sv, "tracker"sv,    "ad"sv,    "ads"sv,
                                   "phone_home"sv,    "junk_burst"sv};

// Signals of the snapshot that join the danger facts.
constexpr std::size_t FUSION_SIGNALS = 8;

// An exact, case-sensitive match, unlike the substring search that uses JUNK_WORDS.
template <class Words>
bool is_one_of(std::string_view word, const Words& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The object behind `sources.body` is borrowed, so it must outlive the call that uses these
// sources.
moment::BodySources& body_sources(const HostEvaluationSources& sources) {
    return sources.body != nullptr ? *sources.body : moment::default_body_sources();
}

// The pointer leads into `facts`: it must not be used once `facts` is moved or destroyed.
const sense::DeceptionHit* hit_of(const HostFacts& facts) {
    return facts.deception.hit ? &*facts.deception.hit : nullptr;
}

Status failed(std::string_view what, const std::exception& failure) {
    kiv::log::get(LOGGER)->debug("{} failed: {}", what, failure.what());
    return Status::failure(ErrorCode::general_failure, std::string(what) + ": " + failure.what());
}

// The body record with its moment limb filled from the snapshot, and the body look's
// trap when the snapshot holds none.
MomentSnapshot with_body(MomentSnapshot snapshot, const HostFacts& facts,
                         const HostEvaluationSources& sources) {
    // The record takes its moment part from the snapshot as it stands here, so this has to be the
    // last step; a later change to the score or the band would not reach it.
    moment::BodyRecord body =
        moment::body::with_moment(facts.body, snapshot, body_sources(sources));
    // A trap already on the snapshot wins. The copy is made before `body` is moved from on the
    // next line.
    if (!snapshot.trap && body.trap) snapshot.trap = body.trap;
    snapshot.body = std::make_shared<const moment::BodyRecord>(std::move(body));
    return snapshot;
}

// The small result of a host that goes on without scoring: no hit, no pause, no block.
MomentSnapshot early_result(const HostFacts& facts, std::optional<std::string> reason) {
    MomentSnapshot snapshot;
    snapshot.mode = facts.mode;
    snapshot.thresholds = thresholds_for(facts.mode);
    snapshot.domain = facts.host;
    snapshot.reason = std::move(reason);
    // `should_pause` may also be empty, so false is written out as a definite answer.
    snapshot.should_pause = false;
    snapshot.should_whisper = false;
    snapshot.should_block = false;
    return snapshot;
}

// Gathers the facts every path needs: the normal host, the glance, the body look and its trap.
HostFacts look_at(std::string_view host, std::string_view mode, bool check_legit,
                  const HostEvaluationSources& sources) {
    HostFacts facts{.host = std::string(host),
                    .normal = normalize_host(host),
                    .mode = quiet_mode_word(mode),
                    .check_legit = check_legit};
    const trackers::dns_look::DnsLook glance = sources.dns_glance(facts.normal);
    sense::TrapBlock block{.host = facts.normal, .source = "dns"};
    block.dns_wire = glance.dns_wire;
    block.ip = glance.ip;
    facts.body = moment::body::look(block, body_sources(sources));
    if (facts.body.trap) facts.trap = *facts.body.trap;
    // Both halves are needed. A trap that says check but is not backed leaves this false, so it
    // cannot make a hit alone, though the fusion still reads its decision and reasons.
    facts.trap_spike = (facts.trap.decision == tissue::Decision::check ||
                        facts.trap.decision == tissue::Decision::starve) &&
                       facts.trap.backed;
    return facts;
}

// The trap's intents, its look's and the niche, once each, as "host" signs.
void record_trap_intents(const HostFacts& facts) {
    std::vector<std::string> intents;
    const auto add = [&](const std::string& word) {
        // Keeps the order of first sight: trap intents {a, b}, look intents {b, c} and niche a
        // give a, b, c.
        if (!word.empty() && !is_one_of(word, intents)) intents.push_back(word);
    };
    for (const std::string& intent : facts.trap.intents) add(intent);
    for (const std::string& intent : facts.trap.look.intents) add(intent);
    // The look's niche counts only when the trap names none of its own.
    add(facts.trap.niche.empty() ? facts.trap.look.niche : facts.trap.niche);
    if (!intents.empty()) record_intents(facts.normal, intents, "host");
}

// The end of a shortener host whose land stays hidden: a deception sign on
// the shortener rail, the score for the reason, and the site guard's hit renamed and made strong.
MomentSnapshot hidden_short_link(const HostFacts& facts, std::string_view reason,
                                 std::optional<sense::FollowedShortLink> expansion,
                                 const HostEvaluationSources& sources) {
    // `facts.deception.hit` must be set, because it is dereferenced below; the callers come here
    // only for a shortener with a hit. This ending bypasses finish_scored, so no Check, fusion or
    // script count follows.
    record_signal("deception", facts.normal, reason, "shortener");
    MomentSnapshot snapshot = evaluate_host(facts.host, reason, facts.mode);
    snapshot.hit = true;
    sense::DeceptionHit hit = *facts.deception.hit;
    hit.kind = std::string(reason);
    hit.strength = "strong";
    if (expansion) hit.short_link = std::move(expansion);
    // Stored before the gate runs, so the evidence given to the gate is the renamed strong hit and
    // not the site guard's own.
    snapshot.deception = std::move(hit);
    snapshot.reason = std::string(reason);
    if (reason == "short_hide") snapshot.script_line = std::string(voice::SHORT_HIDE_LINE);
    apply_soft_leave_on(snapshot, facts.mode, reason, {.deception = &*snapshot.deception});
    return with_body(std::move(snapshot), facts, sources);
}

// The land the site guard's own short-link record names; empty when none.
std::string guard_landing(const HostFacts& facts) {
    const sense::DeceptionHit* hit = hit_of(facts);
    if (hit == nullptr || !hit->short_link) return {};
    return hit->short_link->destination;
}

// The keys that compute_score gives, taken from a fresh computation.
void take_score(MomentSnapshot& snapshot, MomentSnapshot fresh) {
    // Only the listed fields change; the hit, the reason, the evidence and the pause, whisper and
    // block flags keep their old values. A caller must therefore bring the flags in line with the
    // new band afterwards. A score field added to the snapshot needs a line here, or its old value
    // survives the refresh.
    snapshot.score = fresh.score;
    snapshot.score_raw = fresh.score_raw;
    snapshot.band = std::move(fresh.band);
    snapshot.mode = std::move(fresh.mode);
    snapshot.signals = std::move(fresh.signals);
    snapshot.winning = std::move(fresh.winning);
    snapshot.event_count = fresh.event_count;
    snapshot.thresholds = fresh.thresholds;
    snapshot.chain_stages = std::move(fresh.chain_stages);
    snapshot.script_line = std::move(fresh.script_line);
    snapshot.rails = std::move(fresh.rails);
    snapshot.backed_pairs = std::move(fresh.backed_pairs);
    snapshot.unwanted_land = fresh.unwanted_land;
    snapshot.unwanted_hosts = std::move(fresh.unwanted_hosts);
}

// Folds the card into the snapshot: its delta, a redirect sign, the forced hold. Throws when
// a part of it fails.
void fold_in_card(MomentSnapshot& snapshot, const check::CheckCard& card, const FetchStep& step) {
    const HostFacts& facts = step.facts;
    int delta = card.score_delta;
    // During a stacked rush a card can raise the score but not lower it: a delta of -15 becomes 0,
    // while +15 stays 15.
    if (delta < 0 && rush_stack_active(&snapshot)) delta = 0;
    move_score(snapshot, delta);
    snapshot.check_ran = true;
    snapshot.legit = card;
    // The first matching signal in the card's order is used; later redirect signals are not
    // recorded.
    const auto redirect = std::find_if(card.signals.begin(), card.signals.end(), [](auto& s) {
        return s.starts_with("redirect_chain") || s.starts_with("redirect_escape");
    });
    if (redirect != card.signals.end()) {
        const std::string_view rail =
            redirect->starts_with("redirect_chain") ? "redirect_chain" : "redirect_escape";
        // The full signal text is recorded, while the rail is just the matching prefix.
        record_signal("redirect", facts.normal, *redirect, rail);
        // A fresh score: the delta above and any earlier gate change of score and band go.
        take_score(snapshot, compute_score(facts.mode));
        snapshot.hit = true;
        // take_score leaves the action flags alone, so they are set again from the new band before
        // the forced-hold rules are asked.
        sync_band_actions(snapshot);
    }
    // The evidence points at the card stored in the snapshot, so `legit` has to be filled before
    // this line.
    const HoldEvidence evidence{.legit = &*snapshot.legit, .deception = hit_of(facts)};
    if (should_force_hold(step.reason, snapshot, evidence)) {
        apply_forced_hold(snapshot, step.reason);
    } else if (card.surface == "link" && band_from_text(snapshot.band) == Band::whisper) {
        snapshot.should_whisper = true;
    }
}

// A failing Check, or one that gives no card, leaves the snapshot as it was with no
// card, and the forced-hold rules are asked without one.
void run_check(MomentSnapshot& snapshot, const FetchStep& step,
               const HostEvaluationSources& sources) {
    const HostFacts& facts = step.facts;
    try {
        const std::optional<check::CheckCard> card =
            sources.check(facts.host, {.reason = step.reason, .signals = snapshot.signals});
        if (card) {
            // The card is folded into a copy, so an exception halfway leaves no mixed snapshot.
            // The copy covers the snapshot only: a redirect sign recorded before the exception
            // stays in the Moment Score.
            MomentSnapshot checked = snapshot;
            fold_in_card(checked, *card, step);
            snapshot = std::move(checked);
            return;
        }
    } catch (const std::exception& failure) {
        kiv::log::get(LOGGER)->debug("The Check failed for {}: {}", facts.host, failure.what());
    }
    snapshot.check_ran = true;
    snapshot.legit.reset();
    if (should_force_hold(step.reason, snapshot, {.deception = hit_of(facts)}))
        apply_forced_hold(snapshot, step.reason);
}

// The decision fusion's last word over the danger facts.
void fuse(MomentSnapshot& snapshot, const HostFacts& facts, const std::string& reason,
          const HostEvaluationSources& sources) {
    const sense::DeceptionHit* hit = hit_of(facts);
    const bool stacked = signals_stacked(snapshot);
    std::vector<std::string> facts_found;
    const std::string kind = hit != nullptr ? hit->kind : std::string();
    // The plain kind "deception" is dropped as a danger fact when the reason is a sketchy_money
    // one and nothing is stacked. A more exact kind, such as "lookalike", is still passed on.
    const bool quiet_deception =
        reason.starts_with("sketchy_money") && !stacked && kind == "deception";
    // Equal words are not merged: a reason and a kind that are both "clone" give two entries.
    for (const std::string& item : {reason, kind}) {
        if (item.empty() || (quiet_deception && item == "deception")) continue;
        facts_found.push_back(item);
    }
    // The minimum keeps the end iterator within the list: 3 signals give 3, and 12 give the first
    // 8. The trap's reasons, added next, have no such limit.
    const std::size_t signals = std::min(snapshot.signals.size(), FUSION_SIGNALS);
    facts_found.insert(facts_found.end(), snapshot.signals.begin(),
                       snapshot.signals.begin() + static_cast<std::ptrdiff_t>(signals));
    facts_found.insert(facts_found.end(), facts.trap.reasons.begin(), facts.trap.reasons.end());

    // This text serves only the word searches below, for example "money_pattern,clone"; the
    // verdict gets the separate list. It is lower-cased because the searched words are lower case.
    std::string joined;
    for (const std::string& fact : facts_found) joined += (joined.empty() ? "" : ",") + fact;
    joined = to_lower_ascii(joined);
    // Any one of the trap's three marks is enough for junk, whatever the facts say.
    const bool junk = facts.trap.decision == tissue::Decision::starve ||
                      !facts.trap.cloaked_as.empty() || facts.trap.act == "hide" ||
                      std::any_of(JUNK_WORDS.begin(), JUNK_WORDS.end(), [&](std::string_view w) {
                          return joined.find(w) != std::string::npos;
                      });
    // An unwanted reason acts twice: it sets `force_ripple` in the question, and it stops a walk
    // verdict from clearing the pause.
    const bool unwanted = unwanted_reason(reason, {}, hit);
    const tissue::DecideOpenings flags{.lookalike = joined.find("lookalike") != std::string::npos,
                                       .remote = joined.find("remote") != std::string::npos,
                                       .stack = stacked,
                                       .junk = junk};
    // A cool-allowed host can still get here, when a rush was stacked or its name deceives; the
    // allowance then counts as `safe` but does not settle the outcome.
    tissue::DecideVerdict verdict = sources.decide({
        .seen = true,
        .safe = sources.host_eased(facts.normal) || trackers::is_cool_allowed(facts.normal),
        .danger_facts = facts_found,
        .junk = junk,
        .stack = stacked,
        .force_ripple = snapshot.should_pause.value_or(false) || unwanted,
        .openings = tissue::cover({}, flags),
        .known_ok = false,
    });

    // A walk verdict on an unwanted reason matches no branch, so pause, block and band stay as the
    // gates left them. Otherwise the pause goes and a holding band drops to whisper. With stacked
    // signals the band is kept although the pause is cleared. The score is not changed here.
    if (verdict.decision == tissue::Decision::walk && !unwanted) {
        snapshot.should_pause = false;
        snapshot.should_block = false;
        if (band_holds(snapshot.band) && !stacked) {
            snapshot.band = "whisper";
            sync_band_actions(snapshot);
        }
    } else if (verdict.decision == tissue::Decision::check) {
        snapshot.should_pause = true;
        // Only a band below hold is raised; one that already holds keeps its own word.
        if (!band_holds(snapshot.band)) {
            snapshot.band = "hold";
            sync_band_actions(snapshot);
        }
        const HoldEvidence evidence{.legit = snapshot.legit ? &*snapshot.legit : nullptr,
                                    .deception = hit};
        // The gate ran before the fusion too, but this branch has just set the pause, so it is
        // asked again with the new state.
        apply_soft_leave_on(snapshot, facts.mode, reason, evidence);
    } else if (verdict.decision == tissue::Decision::starve) {
        // Only the pause and block flags are cleared; the band and score remain.
        snapshot.should_pause = false;
        snapshot.should_block = false;
    }
    // Moved last, since the branches above read `verdict`.
    snapshot.verdict = std::move(verdict);
}

// A stacked pause whose script was worded again within 480 s earns the repeat bonus.
void count_script(MomentSnapshot& snapshot, const HostFacts& facts, const std::string& reason) {
    // Has to run after the fusion, which can still set or clear the pause this test reads. An
    // unstacked pause is not counted.
    if (!snapshot.should_pause.value_or(false) || !signals_stacked(snapshot)) return;
    const PauseScript script = panic_script(reason, facts.normal);
    if (script.script_id.empty()) return;
    const int bonus = note_script(script.script_id);
    // The id stays on the snapshot even when no bonus is earned.
    snapshot.script_id = script.script_id;
    if (bonus == 0) return;
    // Kept within 0 to 100 like every score; the band stays as the gates left it.
    snapshot.score = std::min(100, snapshot.score + bonus);
    snapshot.script_repeat = true;
}

// The rest of a scored moment: the Check or its stand-in, the gates, the fusion, the script
// repeat and the body.
MomentSnapshot finish_scored(FetchStep step, bool with_check,
                             const HostEvaluationSources& sources) {
    const HostFacts& facts = step.facts;
    // A reference into the local `step`, so changes to the snapshot also show through
    // `step.snapshot`. `step` is taken by value, so finish_with_fetch leaves its caller's copy
    // untouched.
    MomentSnapshot& snapshot = step.snapshot;
    if (with_check) {
        run_check(snapshot, step, sources);
    } else {
        // The flags are set from the band first, so that a forced hold has the later say.
        sync_band_actions(snapshot);
        if (should_force_hold(step.reason, snapshot, {.deception = hit_of(facts)}))
            apply_forced_hold(snapshot, step.reason);
    }
    // Built only now, because run_check may have filled or emptied `legit`.
    const HoldEvidence evidence{.legit = snapshot.legit ? &*snapshot.legit : nullptr,
                                .deception = hit_of(facts)};
    apply_soft_leave_on(snapshot, facts.mode, step.reason, evidence);

    try {
        // If the fusion throws, the gates' result stands and the script count goes on from it.
        MomentSnapshot fused = snapshot;
        fuse(fused, facts, step.reason, sources);
        snapshot = std::move(fused);
    } catch (const std::exception& failure) {
        kiv::log::get(LOGGER)->debug("The fusion failed for {}: {}", facts.host, failure.what());
    }
    try {
        MomentSnapshot counted = snapshot;
        count_script(counted, facts, step.reason);
        snapshot = std::move(counted);
    } catch (const std::exception& failure) {
        kiv::log::get(LOGGER)->debug("The script count failed for {}: {}", facts.host,
                                     failure.what());
    }
    return with_body(std::move(snapshot), facts, sources);
}

// Everything up to the score, then the rest unless it needs a fetch.
PureEvaluation pure_steps(std::string_view host, std::string_view mode, bool check_legit,
                          const HostEvaluationSources& sources) {
    HostFacts facts = look_at(host, mode, check_legit, sources);
    // Runs before any exit, so even a host that a cool allowance lets go leaves its intents on
    // record.
    record_trap_intents(facts);
    // Reads `facts` by reference, so it must not be called once `facts` has been moved into a
    // FetchStep. Results of hidden_short_link and finish_scored already carry their body and do
    // not go through it.
    const auto answer = [&](MomentSnapshot snapshot) {
        return PureEvaluation{.snapshot = with_body(std::move(snapshot), facts, sources)};
    };

    // A cool allowance lets the host go unless a rush is stacked or the name deceives.
    std::optional<DeceptionMatch> deception;
    if (trackers::is_cool_allowed(facts.normal) && !rush_stack_active()) {
        deception = sources.match_deception(facts.host);
        const sense::DeceptionHit* hit = deception->hit ? &*deception->hit : nullptr;
        // Both tests must be clear for the early exit. If either objects, the match found here is
        // reused below, and the matcher is not asked twice.
        if (!deception->hard && !unwanted_reason({}, {}, hit)) {
            MomentSnapshot cool = early_result(facts, "cool_allow");
            return answer(std::move(cool));
        }
    }

    const MoneyMatch money = match_hostname(facts.host);
    facts.deception = deception ? std::move(*deception) : sources.match_deception(facts.host);
    // A reference into `facts`, valid only until `facts` is moved. Comparing it with a word is
    // false when it is empty.
    const std::optional<std::string>& kind = facts.deception.kind;
    bool hit = money.hit;
    std::string reason = money.reason.value_or("");

    // A shortener is judged by where it lands.
    if (!money.hit && kind == "shortener" && facts.deception.hit) {
        // Tried in order: a remembered link, which needs a fetch; the landing named by the site
        // guard; and last the "short_hide" ending. A failing memory counts as no link. A shortener
        // name that matched the money list does not come here.
        std::string link;
        try {
            link = sources.latest_short_link(facts.normal);
        } catch (const std::exception& failure) {
            kiv::log::get(LOGGER)->debug("The short-link memory failed: {}", failure.what());
        }
        if (!link.empty()) {
            // Nothing has been scored yet, so the step's reason and snapshot stay at their
            // defaults.
            return {.fetch = FetchStep{.kind = FetchStep::Kind::follow_short_link,
                                       .facts = std::move(facts),
                                       .link = std::move(link)}};
        }
        const std::string landing = guard_landing(facts);
        if (!landing.empty()) return pure_steps(landing, facts.mode, check_legit, sources);
        return {.snapshot = hidden_short_link(facts, "short_hide", std::nullopt, sources)};
    }

    // A fresh-looking name is a hit only once the moment reaches hold.
    if (!money.hit && kind == "fresh" && facts.deception.hit) {
        // Recorded before the score is computed, so that this sign can count towards the band
        // tested below.
        record_signal("deception", facts.normal, "fresh", "fresh");
        const MomentSnapshot score = compute_score(facts.mode);
        if (band_holds(score.band)) {
            hit = true;
            reason = "fresh";
        } else {
            // Below hold the answer is a whisper with the current score. It returns before the
            // name-trick and trap steps, so neither is asked, and no Check or fusion follows.
            MomentSnapshot fresh = early_result(facts, "fresh");
            fresh.should_whisper = true;
            fresh.band = score.band;
            fresh.score = score.score;
            fresh.deception = facts.deception.hit;
            fresh.signals = score.signals;
            return answer(std::move(fresh));
        }
    }

    // A name trick outranks money.
    if (facts.deception.hard) {
        // Without a money match the kind becomes the reason, or "deception" when there is none.
        // With one, only the listed kinds replace it: "clone" takes over, while an unlisted kind
        // leaves the money reason in place.
        if (!money.hit) {
            hit = true;
            reason = kind && !kind->empty() ? *kind : "deception";
        } else if (kind && is_one_of(*kind, OVER_MONEY_KINDS)) {
            reason = *kind;
        }
    }

    // A trap spike alone.
    if (facts.trap_spike && !hit) {
        const sense::TrapResult& trap = facts.trap;
        // The recorded sign names the trap's first reason, else its act, else "trap"; the moment's
        // own reason is "trap" in each case.
        const std::string trap_reason = !trap.reasons.empty() ? trap.reasons.front()
                                        : !trap.act.empty()   ? trap.act
                                                              : "trap";
        record_signal("trap", facts.normal, trap_reason, "trap");
        // A spike is either check or starve. Check is a hit at once; starve needs the recorded
        // signs to have brought the band to hold, and only then is the score computed.
        if (trap.decision == tissue::Decision::check ||
            band_holds(compute_score(facts.mode).band)) {
            hit = true;
            reason = "trap";
        }
    }

    // Signs recorded on the way stay in the Moment Score although this host goes on.
    if (!hit) return answer(early_result(facts, std::nullopt));

    if (reason.empty()) reason = MONEY_PATTERN;
    // The pointer from hit_of is used before `facts` is moved below.
    MomentSnapshot snapshot = evaluate_host(facts.host, reason, facts.mode, "host", hit_of(facts));
    snapshot.hit = true;
    if (facts.trap.backed) snapshot.trap = facts.trap;  // a spike is always backed
    if (facts.deception.hit) snapshot.deception = facts.deception.hit;

    FetchStep rest{.kind = FetchStep::Kind::check,
                   .facts = std::move(facts),
                   .reason = std::move(reason),
                   .snapshot = std::move(snapshot)};
    // The host is read through `rest`, as `facts` has been moved from. An empty host skips the
    // Check and is finished here.
    if (check_legit && !rest.facts.host.empty()) return {.fetch = std::move(rest)};
    return {.snapshot = finish_scored(std::move(rest), false, sources)};
}

// After the fetch: the land of the copied link, else a cloaked or hidden short link.
Result<MomentSnapshot> finish_short_link(const FetchStep& step,
                                         const HostEvaluationSources& sources) {
    const HostFacts& facts = step.facts;
    std::optional<sense::FollowedShortLink> expansion;
    try {
        // An exception leaves `expansion` empty, which leads on to the guard's landing and then to
        // "short_hide".
        expansion = sources.follow_short_link(step.link);
    } catch (const std::exception& failure) {
        kiv::log::get(LOGGER)->debug("Following the short link failed: {}", failure.what());
    }
    if (expansion) {
        // A destination wins over any error word. The landing gets a full evaluation, possibly
        // with a Check of its own, so this call may block more than once.
        if (!expansion->destination.empty())
            return evaluate_hostname(expansion->destination, facts.mode, facts.check_legit,
                                     sources);
        // Comes before the guard's landing: "fetch_failed" ends as "shortener_cloaked" even when
        // the guard names a landing, while an unlisted error word goes on to that landing.
        if (is_one_of(expansion->error, CLOAKED_ERRORS))
            return {.value = hidden_short_link(facts, "shortener_cloaked", expansion, sources)};
    }
    const std::string landing = guard_landing(facts);
    if (!landing.empty()) return evaluate_hostname(landing, facts.mode, facts.check_legit, sources);
    return {.value = hidden_short_link(facts, "short_hide", std::nullopt, sources)};
}

}  // namespace

const HostEvaluationSources& default_host_evaluation_sources() {
    // Initialised once on first use, even when threads race, and alive until the program ends, so
    // the reference can serve as a default argument.
    static const HostEvaluationSources sources;
    return sources;
}

Result<PureEvaluation> evaluate_pure(std::string_view host, std::string_view mode, bool check_legit,
                                     const HostEvaluationSources& sources) {
    try {
        return {.value = pure_steps(host, mode, check_legit, sources)};
    } catch (const std::exception& failure) {
        // On failure neither the snapshot nor the fetch is set, so the status must be checked
        // before the value is read.
        return {.status = failed("The host evaluation", failure)};
    }
}

Result<MomentSnapshot> finish_with_fetch(const FetchStep& step,
                                         const HostEvaluationSources& sources) {
    // Catches what the finishing steps let through. A landing evaluated inside finish_short_link
    // reports its own failure as a status, which is passed on unchanged.
    try {
        if (step.kind == FetchStep::Kind::follow_short_link)
            return finish_short_link(step, sources);
        return {.value = finish_scored(step, true, sources)};
    } catch (const std::exception& failure) {
        return {.status = failed("The host evaluation", failure)};
    }
}

Result<MomentSnapshot> evaluate_hostname(std::string_view host, std::string_view mode,
                                         bool check_legit, const HostEvaluationSources& sources) {
    Result<PureEvaluation> pure = evaluate_pure(host, mode, check_legit, sources);
    if (!pure.ok()) return {.status = std::move(pure.status)};
    if (pure.value.fetch) return finish_with_fetch(*pure.value.fetch, sources);
    // Relies on pure_steps setting the snapshot whenever it sets no fetch; a new exit there must
    // keep to this, or an empty optional is dereferenced.
    return {.value = std::move(*pure.value.snapshot)};
}

}  // namespace kiv::moment
