// The quiet modes' label, detail and tip.
#include "core/voice/kiv_voice_speech.h"

#include "common/text.h"

namespace kiv::voice {
namespace {

// The soft row (the first) answers every word outside the three modes.
std::string mode_text(const std::array<ModeText, 3>& table, std::string_view mode) {
    const std::string word = to_lower_ascii(trim(mode));
    for (const auto& row : table) {
        if (row.mode == word) return std::string(row.text);
    }
    return std::string(table.front().text);
}

}  // namespace

std::string mode_label(std::string_view mode) { return mode_text(MODE_LABELS, mode); }

std::string mode_detail(std::string_view mode) { return mode_text(MODE_DETAILS, mode); }

std::string mode_tip(std::string_view mode) { return mode_text(MODE_TIPS, mode); }

std::vector<ModeChoice> mode_choices() {
    std::vector<ModeChoice> choices;
    for (const auto& row : MODE_LABELS) {
        choices.push_back({std::string(row.mode), mode_label(row.mode), mode_detail(row.mode),
                           mode_tip(row.mode)});
    }
    return choices;
}

}  // namespace kiv::voice
