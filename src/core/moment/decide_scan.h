// The moment engine's shared decision rule as the PC scan asks it: one decision word from the
// danger facts of a moment, and the act that follows it (a Kiv Check for `check`). Any thread.
// Not built yet: the decision rule and its act, brought by the moment subsystem.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/moment/moment_score.h"
#include "core/moment/money_pause.h"

namespace kiv::moment {

// The ways into the moment that a decision names.
struct DecideOpenings {
    bool clipboard = false;
    bool lookalike = false;
    bool remote = false;
    bool stack = false;
    bool junk = false;
    bool sensors = false;
};

struct DecideAsk {
    bool seen = true;
    bool safe = false;
    std::vector<std::string> danger;  // the danger facts, in the order found
    bool junk = false;
    bool stack = false;
    bool forced = false;  // the moment must be checked even when the facts are soft
    DecideOpenings openings;
    bool known_ok = false;
};

struct DecideVerdict {
    std::string decision = "walk";  // walk, check, starve or could_not_see
    bool starve = false;
    bool check = false;
    bool walk = true;
    bool could_not_see = false;
    std::vector<std::string> reasons;  // the hard danger facts, at most 6
    DecideOpenings openings;
    std::vector<std::string> signals;
    bool calm = true;
    bool backed = true;
    std::string hide;
    // Set by apply.
    bool applied = false;
    std::optional<MoneyPause> hold;
};

// What a Check opened by apply carries.
struct CheckPayload {
    std::string source;
    std::string domain;
    std::string reason;
    std::string headline;
    std::string plain;
    std::string kicker;
    MomentSnapshot moment;
};

struct DecideApply {
    std::string host;
    std::vector<std::string> starve_hosts;
    std::string source;
    CheckPayload payload;
    bool surface = true;
};

// Until the rule is built nothing is decided: the answer is could_not_see, not backed.
DecideVerdict resolve(const DecideAsk& ask);

// Acts on the decision. Until built, nothing is applied and no Check opens.
DecideVerdict apply(const DecideVerdict& verdict, const DecideApply& act);

}  // namespace kiv::moment
