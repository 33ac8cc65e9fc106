// The four decisions of a moment: walk on, check with the person, starve the host, or say that
// Kiv could not see. The records that carry one also carry its four flags, so set it through
// set_decision(). The text table is the only place the words are spelt; records keep the words
// in their JSON. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::tissue {

enum class Decision : std::uint8_t { walk, check, starve, could_not_see };

// "walk", "check", "starve" or "could_not_see".
std::string_view to_text(Decision decision);

// The decision spelt exactly so; nullopt for any other text (each reader states its fallback).
std::optional<Decision> decision_from_text(std::string_view text);

// Sets a record's decision and its four flags together.
template <class Record>
void set_decision(Record& record, Decision decision) {
    record.decision = decision;
    record.walk = decision == Decision::walk;
    record.check = decision == Decision::check;
    record.starve = decision == Decision::starve;
    record.could_not_see = decision == Decision::could_not_see;
}

}  // namespace kiv::tissue
