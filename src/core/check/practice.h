// The practice packs behind "Try a fake link": each pack's fixed practice host (one label plus
// one shared zone under the reserved .invalid domain, so nothing ever opens or resolves it), its
// display name, the kinds a caller may ask for, and the rotation through the packs when the
// person picks none. Pure; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::check::practice {

inline constexpr std::string_view PRACTICE_ZONE = "kiv-practice.invalid";
inline constexpr std::array<std::string_view, 5> ORDER = {"gift", "link", "download", "quiz",
                                                          "sideload"};
inline constexpr std::string_view PRACTICE_PLAIN =
    "This is only practice. Nothing is at risk. Keep me safe if you'd want Kiv to stop a real "
    "rush.";

// The pack a kind asks for (trimmed, lower-cased): "gift", "link", "download", "quiz",
// "sideload" or "ticket"; none for an empty or unlisted kind.
std::optional<std::string> pack_for_kind(std::string_view kind);

// The pack's practice host; any other pack gets the "link" host.
std::string host_for(std::string_view pack);

// The pack after `last` in ORDER ("gift" after "sideload"); "gift" for anything else.
std::string next_kind(std::string_view last = {});

// The pack's display name; any other pack gets "fake link".
std::string pack_name(std::string_view pack);

}  // namespace kiv::check::practice
