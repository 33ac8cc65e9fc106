// The shared shape of a look that ends in a decision: the four decision words as one word and
// four flags, the facts behind it and an honest line about its limits. Plain records and pure
// helpers; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/tissue/decision.h"

namespace kiv::tissue {

// One fact a look rests on; `backed` when its evidence is not empty.
struct FeatureRow {
    std::string id;
    std::string value;
    std::string evidence;
    bool backed = false;

    Json to_json() const;
};

// The member defaults are the walk: exactly one flag is true, the one of `decision`.
struct TissueLook {
    std::string tissue;  // which side looked: "moment", ...
    std::string kin;     // what kind of measure it is
    std::vector<std::string> follows;
    Decision decision = Decision::walk;  // served as its word
    bool starve = false;
    bool check = false;
    bool walk = true;
    bool could_not_see = false;
    std::vector<std::string> facts;  // never empty texts
    std::string honest;
    bool industry_standard = false;

    // The look's own keys, in the order above.
    Json to_json() const;
};

// What a look found, for decide(); pass each by name.
struct DecideFlags {
    bool stacked = false;   // the risk is stacked with a rushed moment or other warning signs
    bool needed = false;    // an intervention is called for
    bool seen = true;       // the look reached what it needed
    bool known_ok = false;  // the thing is known to be fine (a known call, a known-safe host)
};

// The one small rule: could_not_see when not seen, else walk when known fine or not needed,
// else check when stacked, else starve.
Decision decide(const DecideFlags& flags);

// The decision of a band: check for hold and full, walk for every other word.
Decision decision_for_band(std::string_view band);

// The look made sound from the given fields: the four flags follow the decision, empty facts
// are dropped and `industry_standard` is false.
TissueLook look(TissueLook fields);

// A feature row, backed when the evidence is not empty.
FeatureRow feature(std::string id, std::string value, std::string evidence);

}  // namespace kiv::tissue
