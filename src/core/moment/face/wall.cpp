#include "core/moment/face/wall.h"

namespace kiv::moment {

std::vector<std::string> hidden_trackers(std::string_view, std::string_view, std::size_t) {
    return {};
}

std::optional<sense::DeceptionHit> face(std::string_view, std::string_view, std::string_view,
                                        std::string_view) {
    return std::nullopt;
}

std::optional<MoneyPause> notice_from_text(std::string_view, std::string_view) {
    return std::nullopt;
}

}  // namespace kiv::moment
