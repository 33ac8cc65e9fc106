/*
 * Reduces what was noticed about a page to one decision: walk, check, starve or could_not_see.
 * from_trap is the front end for a trap and its look: it flattens both into one fact list, derives
 * the openings and flags, and passes them on to resolve. resolve can also be asked directly, and
 * it normalizes the facts itself. It splits them into soft and hard, derives junk, land and ripple
 * from the hard ones, and runs an ordered chain of tests in which the first match wins. No state
 * is kept, but fact order matters, because the reasons are cut from the front of the list.
 */
#include "core/tissue/decide.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "common/text.h"

namespace kiv::tissue {
namespace {

using Strings = std::vector<std::string>;

// resolve recognizes junk through JUNK_FACTS alone, so a hide word missing from that list would
// not count as junk there. The build stops instead.
static_assert(std::all_of(HIDE_FACTS.begin(), HIDE_FACTS.end(),
                          [](std::string_view word) {
                              return std::find(JUNK_FACTS.begin(), JUNK_FACTS.end(), word) !=
                                     JUNK_FACTS.end();
                          }),
              "every hide fact is junk");

// Seen only on the wire: land-shaped unless the facts are junk-shaped.
constexpr std::array<std::string_view, 2> SIGHT_ONLY = {"shape_seen", "ip_seen"};

// Niches in which a copied or short link inside a rush stack reads as a wire.
constexpr std::array<std::string_view, 3> MONEY_NICHES = {"bankish", "bank", "pay"};

bool in(std::span<const std::string_view> words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool in(std::initializer_list<std::string_view> words, std::string_view word) {
    // The span points into the braced list's temporary array, which lives until the end of the
    // calling expression, so it must not be stored.
    return in(std::span(words.begin(), words.size()), word);
}

bool holds(const Strings& facts, std::string_view word) {
    return std::find(facts.begin(), facts.end(), word) != facts.end();
}

bool any_in(const Strings& facts, std::span<const std::string_view> words) {
    return std::any_of(facts.begin(), facts.end(),
                       [&](const std::string& fact) { return in(words, fact); });
}

void add_once(Strings& facts, std::string word) {
    if (!word.empty() && !holds(facts, word)) facts.push_back(std::move(word));
}

std::string lower_trimmed(std::string_view text) { return to_lower_ascii(trim_view(text)); }

// One fact part, already trimmed and lower case.
void add_part(Strings& facts, std::string_view part) {
    static constexpr std::string_view LAND = "land:";
    // The prefix is taken off first, so "land:wire" is kept as "wire" and "land:cloak:x" still
    // folds into "cloak" below.
    if (part.starts_with(LAND) && part.size() > LAND.size()) {
        part = trim_view(part.substr(LAND.size()));
        if (part.empty()) return;
    }
    if (part.starts_with("cname:")) {
        // The name behind the prefix is dropped, so several hidden names leave a single fact.
        add_once(facts, "cname_hide");
    } else if (part.starts_with("hide:") || part.starts_with("cloak:")) {
        add_once(facts, "cloak");
    } else {
        add_once(facts, std::string(part));
    }
}

// Trimmed, lower case, split at "," and "|", hide names folded into their fact word; in order,
// without repeats.
Strings normal_facts(const Strings& values) {
    Strings facts;
    for (const std::string& value : values) {
        const std::string text = lower_trimmed(value);
        std::size_t start = 0;
        // With no separator left, end is the text size and start moves one past it, which ends the
        // loop. "ads|ip_seen" has 11 characters: the parts end at 3 and 11, and start goes 0, 4,
        // 12.
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find_first_of(",|", start), text.size());
            // The part is a view into text, which lives for this round only; the facts list stores
            // its own copies.
            const std::string_view part =
                trim_view(std::string_view(text).substr(start, end - start));
            if (!part.empty()) add_part(facts, part);
            start = end + 1;
        }
    }
    return facts;
}

Strings first_of(const Strings& list, std::size_t count) {
    return Strings(list.begin(), list.begin() + std::min(count, list.size()));
}

}  // namespace

Json DecideVerdict::to_json() const {
    Json opened = Json::object();
    // The flags are matched to OPENINGS by position, so a new opening needs its flag at the same
    // index in both.
    const bool flags[] = {openings.clipboard, openings.lookalike, openings.remote,
                          openings.stack,     openings.junk,      openings.sensors};
    for (std::size_t i = 0; i < OPENINGS.size(); ++i) opened[std::string(OPENINGS[i])] = flags[i];
    return {{"decision", std::string(to_text(decision))},
            {"starve", starve},
            {"check", check},
            {"walk", walk},
            {"could_not_see", could_not_see},
            {"reasons", reasons},
            {"openings", opened},
            {"signals",
             {{"seen", signals.seen},
              {"safe", signals.safe},
              {"danger", signals.danger},
              {"junk", signals.junk},
              {"stack", signals.stack},
              {"force_ripple", signals.force_ripple}}},
            {"calm", calm},
            {"backed", backed},
            {"hide", hide}};
}

DecideOpenings cover(const DecideOpenings& openings, const DecideOpenings& flags) {
    // A flag can be raised here but never cleared; resolve uses this to add junk to the caller's
    // openings.
    return {.clipboard = openings.clipboard || flags.clipboard,
            .lookalike = openings.lookalike || flags.lookalike,
            .remote = openings.remote || flags.remote,
            .stack = openings.stack || flags.stack,
            .junk = openings.junk || flags.junk,
            .sensors = openings.sensors || flags.sensors};
}

DecideVerdict resolve(const DecideAsk& ask) {
    const Strings facts = normal_facts(ask.danger_facts);
    Strings hard;
    std::copy_if(facts.begin(), facts.end(), std::back_inserter(hard),
                 [](const std::string& fact) { return !in(SOFT_HOW, fact); });
    // With no facts at all this is false: soft_only means something was noticed and each fact was
    // in SOFT_HOW.
    const bool soft_only = !facts.empty() && hard.empty();

    // Settled before the loop below, which needs it to read the sight-only facts.
    const bool junk = ask.junk || any_in(hard, JUNK_FACTS);
    bool land = false;
    for (const std::string& fact : hard) {
        // A hard "ip_seen" without junk makes land true, then ripple, and a seen page ends at
        // check. With junk the same fact adds no land.
        if (in(SIGHT_ONLY, fact)) {
            if (!junk) land = true;
        } else if (in(LAND_FACTS, fact) || fact.starts_with("land:")) {
            land = true;
        }
    }
    const bool danger = !hard.empty() || junk || land;
    // Without land the caller's flag decides. Land without junk always ripples. When both are
    // present, ripple needs the caller's flag or a fact from LAND_FACTS.
    const bool ripple = !land   ? ask.force_ripple
                        : !junk ? true
                                : ask.force_ripple || any_in(hard, LAND_FACTS);
    const bool safe = ask.safe || ask.known_ok;

    DecideVerdict verdict;
    verdict.signals = {.seen = ask.seen,
                       .safe = safe,
                       .danger = danger,
                       .junk = junk,
                       .stack = ask.stack,
                       .force_ripple = ripple};
    verdict.openings = cover(ask.openings, {.junk = junk});
    // Comes after the merge, so that a safe or known page drops the lookalike opening whoever
    // raised it.
    if (safe) verdict.openings.lookalike = false;

    // Comes first, because a page that was not seen gets no other decision, whatever its facts or
    // flags say.
    if (!ask.seen) {
        set_decision(verdict, Decision::could_not_see);
    } else if (safe && !ripple) {
        // Safety outranks junk here but not ripple: a safe page with ripple falls through to
        // check.
        set_decision(verdict, Decision::walk);
    } else if (soft_only && !ask.stack && !ripple) {
        set_decision(verdict, Decision::walk);
    } else if (junk && !safe && !(ripple && land)) {
        // Junk starves unless ripple and land hold together, in which case the next test turns it
        // into a check.
        set_decision(verdict, Decision::starve);
    } else if (ripple || (danger && ask.stack)) {
        set_decision(verdict, Decision::check);
    } else if (!danger) {
        // Soft facts under a stack arrive here too, since danger counts hard facts, junk and land
        // but not soft ones.
        set_decision(verdict, Decision::walk);
    } else {
        // What remains is a hard fact that is neither junk nor land, with no stack and no ripple.
        set_decision(verdict, Decision::starve);
    }

    // Soft facts are given as reasons just when there is no hard one to show.
    verdict.reasons = first_of(hard.empty() ? facts : hard, DECIDE_REASONS_MAX);
    // Reads verdict.check, so it has to follow the decision chain.
    verdict.calm = verdict.check ? "center" : "periphery";
    // False for a seen page that is not safe and left no facts, even when the caller set junk or
    // stack.
    verdict.backed = !hard.empty() || !ask.seen || safe || soft_only;
    verdict.hide = junk;
    return verdict;
}

DecideVerdict from_trap(const TrapAsk& trap) {
    const TrapLookAsk& look = trap.look;
    // The trap's own reasons go in first, then act, functions and the look's words. When resolve
    // cuts the list to DECIDE_REASONS_MAX, the later ones are lost first.
    Strings facts = normal_facts(trap.reasons);
    add_once(facts, lower_trimmed(trap.act));
    for (const std::string& function : trap.functions) add_once(facts, lower_trimmed(function));
    if (trap.foresee) add_once(facts, "foresee");
    if (!trap.functions.empty() || holds(facts, "functions")) add_once(facts, "functions");
    const std::string why_place = lower_trimmed(look.why_place);
    add_once(facts, why_place);
    for (const Strings* intents : {&look.intents, &trap.intents}) {
        for (const std::string& intent : *intents) {
            std::string word = lower_trimmed(intent);
            // Words for what a site deals in are not taken from intents. They can still enter as
            // facts through the reasons, act, functions or why_place.
            if (in(MONEY_SOFT, word) || in({"bankish", "bank", "shop", "download"}, word)) continue;
            add_once(facts, std::move(word));
        }
    }

    const std::string how = lower_trimmed(look.how);
    const std::string hide = !look.hide.empty() ? look.hide : trap.cloaked_as;
    const std::string category = lower_trimmed(trap.category);
    const std::string niche = lower_trimmed(trap.niche.empty() ? look.niche : trap.niche);
    const bool junk = trap.starve || trap.decision == Decision::starve || !hide.empty() ||
                      lower_trimmed(trap.act) == "hide" ||
                      in({"tracker", "ad", "ads", "malware", "miner"}, category);

    if (!hide.empty()) {
        // The tests run from specific to general. A name without a known prefix counts as
        // "cname_hide", unless a "cloak" or "shape_hide" fact already explains it.
        if (hide.starts_with("cname:") || holds(facts, "cname_hide")) {
            add_once(facts, "cname_hide");
        } else if (hide.starts_with("shape:") || holds(facts, "shape_hide")) {
            add_once(facts, "shape_hide");
        } else if (!holds(facts, "cloak")) {
            add_once(facts, "cname_hide");
        }
    }
    if (in({"tracker", "ad", "ads"}, category)) add_once(facts, category);

    bool land_force = any_in(facts, LAND_FACTS);
    const bool money_soft = any_in(facts, MONEY_SOFT);
    const bool money_niche = in(MONEY_NICHES, niche);
    // When no fact is land or junk, the way of arrival replaces the whole list, so resolve judges
    // that word alone. A stack in a money niche is left out, because the next step needs its facts
    // kept.
    if (in({"clipboard", "shortener", "deep_hops"}, how) && !holds(facts, how) &&
        !any_in(facts, LAND_FACTS) && !any_in(facts, JUNK_FACTS) && !(trap.stack && money_niche))
        facts = {how};
    // An empty how is accepted as well. A stack with niche "bank" and no how gains "wire" and a
    // forced ripple, which ends at check when the page was seen and nothing is junk.
    if (trap.stack && money_niche && in({"clipboard", "shortener", "deep_hops", "dns", ""}, how)) {
        add_once(facts, "wire");
        land_force = true;
    }

    const DecideOpenings openings{
        .clipboard = how == "clipboard",
        .lookalike = in({"lookalike", "clone", "punycode"}, why_place) || holds(facts, "lookalike"),
        .remote = look.ask == "off_chrome" || holds(facts, "remote"),
        .stack = trap.stack,
        .junk = junk};
    // A cloaked or failed fetch counts as unseen just when it left no facts; "fetch_fail" with one
    // fact is still judged.
    const bool seen = look.status != "could_not_see" &&
                      !(in({"cloaked", "fetch_fail"}, look.error) && facts.empty());
    land_force = land_force || any_in(facts, LAND_FACTS);

    DecideAsk ask{.seen = seen,
                  .safe = trap.safe,
                  .danger_facts = facts,
                  .junk = junk,
                  .stack = trap.stack,
                  .force_ripple = land_force,
                  .openings = openings};
    // Money words without land or a stack are not held against a page. If they were its sole
    // facts, resolve gets an empty list, and a seen page without junk walks. The value of seen was
    // fixed earlier, with those words still counted.
    if (money_soft && !land_force && !trap.stack) {
        std::erase_if(ask.danger_facts,
                      [](const std::string& fact) { return in(MONEY_SOFT, fact); });
        ask.force_ripple = false;
    }
    return resolve(ask);
}

}  // namespace kiv::tissue
