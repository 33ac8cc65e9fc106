/*
 * Reads the front window's text through the given reader or the platform's, and hands it to
 * markers_from_ocr. Each call reads afresh and stores nothing.
 */
#include "core/act/ask_kiv/screen_glance.h"

#include "common/logging.h"
#include "core/act/ask_kiv/page_markers.h"

namespace kiv::act::ask_kiv {
namespace {

auto log() { return kiv::log::get("ask_kiv.screen"); }

}  // namespace

moment::PageMarkers look_screen(std::string_view host, const ScreenReader& read) {
    std::optional<platform::ScreenText> seen;
    try {
        seen = read ? read() : platform::front_window_text();
    } catch (const std::exception& e) {
        // The throw stops here and leaves `seen` empty, so it ends in the same could_not_see
        // markers as a reader that returned nothing.
        log()->debug("The screen could not be read: {}", e.what());
    }
    if (!seen) {
        moment::PageMarkers unseen;
        unseen.could_not_see = true;
        return unseen;
    }
    return markers_from_ocr(host, seen->text);
}

}  // namespace kiv::act::ask_kiv
