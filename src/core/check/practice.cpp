/*
 * Maps what a caller asks to practise onto a small fixed table of packs, and gives each pack's
 * host and display name. `pack_for_kind` can answer "none", while the host and name lookups fall
 * back to the link pack, so those two always return text.
 */
#include "core/check/practice.h"

#include <utility>

#include "common/text.h"

namespace kiv::check::practice {
namespace {

struct Pack {
    std::string_view pack;
    std::string_view label;  // the practice host's one label
    std::string_view name;
};

constexpr std::array<Pack, 6> PACKS = {{
    {"gift", "fake-payment", "fake payment"},
    {"link", "fake-link", "fake link"},
    {"download", "fake-download", "fake download"},
    {"quiz", "fake-quiz", "fake quiz pay"},
    {"sideload", "fake-sideload", "fake sideload"},
    {"ticket", "ticket-queue", "ticket queue"},
}};

// Several kinds may share one pack, as "pay", "fake_pay" and "gift" do. The right-hand word must
// be a `pack` in PACKS, or later lookups quietly give the link pack.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> KIND_TO_PACK = {{
    {"fake_pay", "gift"},
    {"fake_link", "link"},
    {"fake_download", "download"},
    {"gift", "gift"},
    {"link", "link"},
    {"download", "download"},
    {"pay", "gift"},
    {"quiz", "quiz"},
    {"sideload", "sideload"},
    {"ticket", "ticket"},
}};

const Pack& pack_or_link(std::string_view pack) {
    const std::string wanted = to_lower_ascii(pack);
    for (const Pack& known : PACKS)
        if (known.pack == wanted) return known;
    // Index 1 is the "link" row, so reordering PACKS changes the fallback.
    return PACKS[1];
}

}  // namespace

std::optional<std::string> pack_for_kind(std::string_view kind) {
    const std::string wanted = to_lower_ascii(trim(kind));
    for (const auto& [known, pack] : KIND_TO_PACK)
        if (known == wanted) return std::string(pack);
    return std::nullopt;
}

std::string host_for(std::string_view pack) {
    return std::string(pack_or_link(pack).label) + "." + std::string(PRACTICE_ZONE);
}

std::string next_kind(std::string_view last) {
    // The remainder wraps the rotation: after index 4, (4 + 1) % 5 is 0, "gift". "ticket" is not
    // in ORDER, so it also leads back to "gift".
    for (std::size_t i = 0; i < ORDER.size(); ++i)
        if (ORDER[i] == last) return std::string(ORDER[(i + 1) % ORDER.size()]);
    return std::string(ORDER[0]);
}

std::string pack_name(std::string_view pack) { return std::string(pack_or_link(pack).name); }

}  // namespace kiv::check::practice
