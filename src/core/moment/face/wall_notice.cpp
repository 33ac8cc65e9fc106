/*
 * Chains the page look to the landing hold: without a hit no hold is opened, and a hit passes on
 * its already fetched page.
 */
#include "core/moment/face/wall_notice.h"

#include "core/moment/pause/landing_hold.h"

namespace kiv::moment {

std::optional<MoneyPause> notice_from_text(std::string_view text, std::string_view source,
                                           page_look::PageLooks& looks) {
    const std::optional<page_look::PageHit> found = looks.look_from_text(text);
    if (!found) return std::nullopt;
    return hold_land(found->hit, source, found->fetched);
}

}  // namespace kiv::moment
