// The page-face engine's rule order: the ordered warn reasons of one set of facts, and the one
// decision (walk, warn, starve or fog) the facts come to. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/moment/face/page_facts.h"

namespace kiv::moment::page_face {

enum class Action { starve, warn, walk, fog };

// "starve", "warn", "walk" or "fog".
std::string_view action_word(Action action);

inline constexpr std::string_view WARN_LINE = "This site is not trusted.";

// The engine's answer. `line`, `block` and `tell` are set on a warn only; a fog or starve
// carries no line, land or why.
struct Decision {
    Action action = Action::walk;
    std::string line;
    std::string land;  // the landing host, when the facts had one
    bool block = false;
    bool tell = false;
    std::string why;  // the reason tag
};

// Block and tell, with the warn line.
Decision warn(std::string_view land = {}, std::string_view why = {});

// The first warn reason the facts hold, in a fixed order of strength; empty when none. The tags
// are also the vocabulary the kit-warning wording reads.
std::string_view know_why(const Facts& facts);

// `know_why` has a reason.
bool know_bits(const Facts& facts);

// The decision for the facts. A go-on allowance beats every warn reason, and every warn reason
// beats an ease and the quiet block flags.
Decision decide(const Facts& facts);

}  // namespace kiv::moment::page_face
