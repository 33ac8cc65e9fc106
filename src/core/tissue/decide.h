// Decision fusion: turns the danger facts gathered about one moment ("lookalike", "cname_hide",
// "phone_home", "wire", ...) into one of the four decision words: starve (cut the host off
// quietly), check (stop the person with a Kiv Check), walk (let it go on) or could_not_see.
// Pure: no state, no lock, any thread. Carrying a decision out is decide_act.h.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/tissue/decision.h"

namespace kiv::tissue {

// The ways in which the moment reached the person, in this order.
inline constexpr std::array<std::string_view, 6> OPENINGS = {"clipboard", "lookalike", "remote",
                                                             "stack",     "junk",      "sensors"};

// A tracker hiding behind another name or shape.
inline constexpr std::array<std::string_view, 10> HIDE_FACTS = {
    "hide",       "cloak",      "glass",      "hidden",      "slipped",
    "cname_hide", "cname_slip", "shape_hide", "tracker_out", "tracker_shape"};

// Traffic to cut off quietly: every hide fact and the junk words.
inline constexpr std::array<std::string_view, 18> JUNK_FACTS = {
    "hide",       "cloak",      "glass",       "hidden",        "slipped",    "cname_hide",
    "cname_slip", "shape_hide", "tracker_out", "tracker_shape", "ad",         "ads",
    "miner",      "malware",    "tracker",     "junk_burst",    "phone_home", "junk_phone_home"};

// How the host was met; no danger by themselves.
inline constexpr std::array<std::string_view, 7> SOFT_HOW = {
    "dns", "tab", "fresh", "process", "clipboard", "deep_hops", "shortener"};

// A landing that deceives the person; these force a Check.
inline constexpr std::array<std::string_view, 32> LAND_FACTS = {
    "clone",          "remote",          "foresee",           "program",
    "kit_face",       "kit_warn",        "punycode",          "quiz_pay",
    "deception",      "functions",       "intercept",         "lookalike",
    "odd_route",      "earn_watch",      "email_scam",        "email_site",
    "ip_literal",     "off_chrome",      "prize_rush",        "short_hide",
    "card_harvest",   "sideload_ext",    "password_card",     "brand_download",
    "brand_mismatch", "claim_mismatch",  "packed_landing",    "password_money",
    "subscribe_trap", "password_urgent", "shortener_cloaked", "unknown_brand_login"};

// Money words that alone do not make a trap decision loud.
inline constexpr std::array<std::string_view, 6> MONEY_SOFT = {"pay",   "gift",   "wire",
                                                               "money", "crypto", "payapp"};

inline constexpr std::size_t DECIDE_REASONS_MAX = 6;

// The openings of a moment, one flag per OPENINGS word.
struct DecideOpenings {
    bool clipboard = false;
    bool lookalike = false;
    bool remote = false;
    bool stack = false;
    bool junk = false;
    bool sensors = false;
};

// What the fusion saw, in this order.
struct FusedSignals {
    bool seen = true;           // the look reached what it needed
    bool safe = false;          // the host is known good or eased
    bool danger = false;        // there is something to act on
    bool junk = false;          // the facts are junk-shaped
    bool stack = false;         // a rush stack is active
    bool force_ripple = false;  // the moment must reach the person
};

struct DecideAsk {
    bool seen = true;
    bool safe = false;
    std::vector<std::string> danger_facts;  // in the order found; "a,b" and "a|b" hold two
    bool junk = false;
    bool stack = false;
    bool force_ripple = false;
    DecideOpenings openings;
    bool known_ok = false;
};

struct DecideVerdict {
    Decision decision = Decision::walk;  // set with set_decision(), which keeps the flags
    bool starve = false;
    bool check = false;
    bool walk = true;
    bool could_not_see = false;
    // The hard facts, or all facts when none is hard; at most DECIDE_REASONS_MAX.
    std::vector<std::string> reasons;
    DecideOpenings openings;
    FusedSignals signals;
    std::string calm = "periphery";  // "center" for check: the moment takes the person's eye
    // Hard facts, an unseen look, a safe host or facts that are all how-words.
    bool backed = false;
    bool hide = false;  // the facts are junk-shaped

    Json to_json() const;
};

// The fields of a trap result's look that the fusion reads.
struct TrapLookAsk {
    std::string how;
    std::string ask;
    std::string why_place;
    std::string hide;
    std::string error;
    std::string status;
    std::string niche;
    std::vector<std::string> intents;
};

// The fields of a trap result that the fusion reads, and the caller's two flags.
struct TrapAsk {
    std::vector<std::string> reasons;
    std::string act;
    std::vector<std::string> functions;
    bool foresee = false;
    bool starve = false;
    Decision decision = Decision::walk;
    std::string cloaked_as;
    std::string category;
    std::string niche;
    std::vector<std::string> intents;
    TrapLookAsk look;
    bool stack = false;  // a rush stack is active or a remote-access tool is live
    bool safe = false;   // the host is eased or under a cool allowance
};

// Every flag set in either.
DecideOpenings cover(const DecideOpenings& openings, const DecideOpenings& flags);

// The seven rules, first that holds: not seen; safe without ripple; soft how-words alone;
// junk; ripple or danger in a stack; no danger; otherwise starve.
DecideVerdict resolve(const DecideAsk& ask);

// The trap result's facts fused, with the money words alone kept quiet outside a stack.
DecideVerdict from_trap(const TrapAsk& trap);

}  // namespace kiv::tissue
