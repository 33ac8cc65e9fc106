#include "core/moment/face/scam_look.h"

namespace kiv::moment::scam_look {

std::optional<ScamLookResult> look(std::string_view, std::string_view, std::string_view, bool) {
    return std::nullopt;
}

std::optional<MoneyPause> apply_know(const ScamLookResult&, std::string_view) {
    return std::nullopt;
}

}  // namespace kiv::moment::scam_look
