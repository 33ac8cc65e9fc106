/*
 * Stands in for the page server: configuring, starting and offering only write a debug line, and
 * stopping does nothing. Starting returns no failure text although no port is opened. Only
 * offers_notice makes a real decision.
 */
#include "core/trackers/block_page.h"

#include <array>

#include "common/logging.h"
#include "common/text.h"

namespace kiv::trackers {
namespace {
auto log() { return kiv::log::get("block_page"); }
}  // namespace

void configure_block_page(int dashboard_port) {
    log()->debug("block page not built yet: dashboard port {}", dashboard_port);
}

std::optional<std::string> start_block_page() {
    log()->debug("block page not built yet: nothing listens on port 80");
    return std::nullopt;
}

void stop_block_page() {}

void offer_block_page(std::string_view host, std::string_view category) {
    log()->debug("block page not built yet: no page for {} ({})", host, category);
}

bool offers_notice(std::string_view category) {
    static constexpr std::array<std::string_view, 5> NOTICE_CATEGORIES = {
        "miner", "money", "custom", "malware", "practice"};
    // Trimming and lowering let " Miner " match; "tracker" and an empty category give false.
    const std::string word = to_lower_ascii(trim_view(category));
    for (const std::string_view notice : NOTICE_CATEGORIES) {
        if (word == notice) return true;
    }
    return false;
}

}  // namespace kiv::trackers
