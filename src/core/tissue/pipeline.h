// The shared shape of a look that ends in a decision: the four decision words as one word and
// four flags, the facts behind it and an honest line about its limits. Plain records; any
// thread.
#pragma once

#include <string>
#include <vector>

namespace kiv::tissue {

// One fact a look rests on; `backed` when its evidence is not empty.
struct FeatureRow {
    std::string id;
    std::string value;
    std::string evidence;
    bool backed = false;
};

// The member defaults are the walk: exactly one flag is true, the one of `decision`.
struct TissueLook {
    std::string tissue;  // which side looked: "moment", ...
    std::string kin;     // what kind of measure it is
    std::vector<std::string> follows;
    std::string decision = "walk";  // walk, check, starve or could_not_see
    bool starve = false;
    bool check = false;
    bool walk = true;
    bool could_not_see = false;
    std::vector<std::string> facts;  // never empty texts
    std::string honest;
    bool industry_standard = false;
};

}  // namespace kiv::tissue
