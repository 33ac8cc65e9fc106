#include "core/moment/decide/interrupt_policy.h"

#include <algorithm>
#include <span>

#include "common/text.h"
#include "core/moment/score/quiet_mode.h"

namespace kiv::moment {
namespace {

constexpr std::array<std::string_view, 2> ATTACK_CATEGORIES = {"malware", "miner"};
constexpr std::array<std::string_view, 3> TRACKER_CATEGORIES = {"tracker", "ad", "ads"};
// Asked about in the strict mode only.
constexpr std::array<std::string_view, 2> STRICT_ASK_CATEGORIES = {"custom", "anomaly"};

bool holds(std::span<const std::string_view> words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::string normalize_category(std::string_view category) {
    std::string word = to_lower_ascii(trim_view(category));
    return word.empty() ? std::string("info") : word;
}

bool can_toast(std::string_view category) {
    const std::string word = normalize_category(category);
    if (holds(TOAST_DENY, word)) return false;
    return holds(TOAST_ALLOW, word);
}

int cooldown_seconds(std::string_view category, int fallback) {
    const std::string word = normalize_category(category);
    for (const CategoryCooldown& row : CATEGORY_COOLDOWN) {
        if (row.category == word) return row.seconds;
    }
    return fallback;
}

std::string_view surface_for(std::string_view hold_class, std::string_view category,
                             std::string_view mode) {
    const std::string klass = to_lower_ascii(trim_view(hold_class));
    const std::string word = normalize_category(category);
    // Empty reads as soft; any other unknown word is neither soft nor strict, so it is
    // treated as normal here.
    const QuietMode quiet = trim_view(mode).empty()
                                ? QuietMode::soft
                                : quiet_mode_from_text(mode).value_or(QuietMode::normal);

    // The order matters: a malware event the feed classes as a whisper toasts (the whisper
    // rule) before the malware rule would only list it.
    if (klass == "money") return SURFACE_ASK;
    if (klass == "site") return quiet == QuietMode::soft ? SURFACE_TOAST : SURFACE_ASK;
    if (klass == "whisper") return can_toast(word) ? SURFACE_TOAST : SURFACE_LOG;
    if (klass == "attack" || holds(ATTACK_CATEGORIES, word)) return SURFACE_LOG;
    if (klass == "sensor") return SURFACE_TOAST;
    if (klass == "agent") return quiet == QuietMode::strict ? SURFACE_ASK : SURFACE_LOG;
    if (holds(TRACKER_CATEGORIES, word)) return SURFACE_LOG;
    if (quiet == QuietMode::strict && holds(STRICT_ASK_CATEGORIES, word)) return SURFACE_ASK;
    return SURFACE_LOG;
}

}  // namespace kiv::moment
