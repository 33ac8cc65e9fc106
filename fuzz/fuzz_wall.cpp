// libFuzzer target: the page wall and the kit extraction over hostile page text. Whatever the
// page holds, a scam face carries its why tags and signal, the hidden trackers are few, distinct
// and never the asked host, the layout hash is 32 hex characters, and the wallets and out-links
// keep to their caps.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "core/moment/face/kit_page.h"
#include "core/moment/face/wall.h"

using namespace kiv::moment;

namespace {

constexpr std::string_view HOST = "shop.example";

void check_face(std::string_view page) {
    const std::optional<kiv::sense::DeceptionHit> hit = face(HOST, page, {}, "land.example");
    if (hit && (hit->why.empty() || hit->signal != "W1" || hit->headline.empty())) std::abort();
    const std::vector<std::string> trackers = hidden_trackers(HOST, page, 8);
    if (trackers.size() > 8) std::abort();
    if (std::set<std::string>(trackers.begin(), trackers.end()).size() != trackers.size())
        std::abort();
    if (std::ranges::find(trackers, std::string(HOST)) != trackers.end()) std::abort();
}

void check_kit(std::string_view page) {
    const std::string hash = page_face::layout_hash_from_html(page);
    if (hash.size() != 32 || !std::ranges::all_of(hash, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        std::abort();
    for (const std::string& wallet : page_face::wallets_from_text(page)) {
        if (!(wallet.starts_with("0x") || wallet.starts_with("0X") || wallet.starts_with("bc1") ||
              wallet.starts_with('1') || wallet.starts_with('3')))
            std::abort();
    }
    if (page_face::wallets_from_text(page).size() > 4) std::abort();
    if (page_face::outbound_http_hosts(page, HOST, 4).size() > 4) std::abort();
    (void)page_face::take_from_html(page, "https://shop.example/download/setup.exe");
    (void)page_face::ai_image_soft(page);
    (void)page_face::deadline_from_text(page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check_face(bytes);
    check_kit(bytes);
    return 0;
}
