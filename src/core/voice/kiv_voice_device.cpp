// The device card (camera and mic) and the lines for turning sensors off.
#include <array>

#include "common/text.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_text.h"

namespace kiv::voice {
namespace {

struct DeviceWords {
    std::string_view decision;
    std::string_view kicker;
    std::string_view line;  // for starve, the line names the host after this text
    std::string_view fact;
};

// The last two rows word walk and every other decision, on a known call and otherwise.
constexpr std::array<DeviceWords, 3> DEVICE_WORDS{{
    {"could_not_see", "COULDN'T SEE", "Couldn't see this. That's not a pass.",
     "Kiv tried the public page and didn't get it back. That's not a pass."},
    {"check", "KIV", SENSORS_EAVES_LINE, "Camera or mic can listen. Kiv Check, not a guess."},
    {"starve", "HIDDEN", "I turned camera off for ", DEVICE_FACT_CALL},
}};
constexpr DeviceWords WALK_ON_CALL{"walk", "YOU'RE GOOD", "You're on a call. You're good.",
                                   DEVICE_FACT_CALL};
constexpr DeviceWords WALK{"walk", "YOU'RE GOOD", "You're good.", DEVICE_FACT_QUIET};

const DeviceWords& words_for(std::string_view decision, bool known_call) {
    for (const auto& row : DEVICE_WORDS) {
        if (row.decision == decision) return row;
    }
    return known_call ? WALK_ON_CALL : WALK;
}

}  // namespace

std::string device_kicker(std::string_view decision) {
    return std::string(words_for(decision, false).kicker);
}

std::string device_line(std::string_view decision, std::string_view host, bool known_call) {
    const DeviceWords& words = words_for(decision, known_call);
    if (words.decision != "starve") return std::string(words.line);
    const std::string name = trim(host);
    return voice_text::cat({words.line, voice_text::or_else(name, "this site"), "."});
}

std::string device_fact_line(std::string_view decision, bool known_call) {
    return std::string(words_for(decision, known_call).fact);
}

std::string sensors_hidden_line() { return std::string(SENSORS_HARD_LINE); }

std::string sensors_address_line(const SensorTurnOff& why) {
    if (why.drain) return std::string(SENSORS_DRAIN_LINE);
    if (why.eaves) return std::string(SENSORS_EAVES_LINE);
    return std::string(SENSORS_HARD_LINE);
}

}  // namespace kiv::voice
