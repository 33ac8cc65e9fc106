/*
 * Supplies browser-like request headers and recognises practice hosts by name alone. The header
 * sets are built once at start-up and handed out as copies; their fields are views of string
 * literals, so a copy stays valid for as long as the process runs. The host test normalises the
 * name first, then compares suffixes and whole labels.
 */
#include "core/net/public_fetch.h"

#include <random>
#include <string>

#include "common/host_name.h"

namespace kiv::net {
namespace {

constexpr std::string_view CHROMIUM_ACCEPT =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,"
    "*/*;q=0.8";

// What every set ends with: a top-level navigation the person started.
std::vector<HeaderField> with_navigation(std::vector<HeaderField> fields) {
    fields.insert(fields.end(), {{"Upgrade-Insecure-Requests", "1"},
                                 {"Sec-Fetch-Dest", "document"},
                                 {"Sec-Fetch-Mode", "navigate"},
                                 {"Sec-Fetch-Site", "none"},
                                 {"Sec-Fetch-User", "?1"}});
    return fields;
}

}  // namespace

// Built by running code at start-up, so another file's static initialiser must not rely on it.
// Within a set, the browser version in User-Agent and in sec-ch-ua agree and have to be changed
// together.
const std::array<std::vector<HeaderField>, 3> REQUEST_PATTERNS = {
    with_navigation({
        {"User-Agent", BROWSER_UA},
        {"Accept", CHROMIUM_ACCEPT},
        {"Accept-Language", "en-GB,en;q=0.9"},
        {"sec-ch-ua", R"("Google Chrome";v="151", "Chromium";v="151", "Not A(Brand";v="24")"},
        {"sec-ch-ua-mobile", "?0"},
        {"sec-ch-ua-platform", R"("Windows")"},
    }),
    with_navigation({
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/151.0.0.0 Safari/537.36 Edg/151.0.0.0"},
        {"Accept", CHROMIUM_ACCEPT},
        {"Accept-Language", "en-GB,en;q=0.9"},
        {"sec-ch-ua", R"("Microsoft Edge";v="151", "Chromium";v="151", "Not A(Brand";v="24")"},
        {"sec-ch-ua-mobile", "?0"},
        {"sec-ch-ua-platform", R"("Windows")"},
    }),
    with_navigation({
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:154.0) Gecko/20100101 Firefox/154.0"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "en-GB,en;q=0.9"},
    }),
};

std::vector<HeaderField> request_headers() {
    // One generator for each thread, seeded on that thread's first call, so no lock is needed.
    thread_local std::mt19937 random{std::random_device{}()};
    // Both bounds are inclusive, hence the size minus one.
    std::uniform_int_distribution<std::size_t> pick(0, REQUEST_PATTERNS.size() - 1);
    return REQUEST_PATTERNS[pick(random)];
}

bool is_practice_host(std::string_view host) {
    const std::string name = normalize_host(host);
    if (name.empty()) return false;
    for (const std::string_view tail : {".invalid", ".localhost", ".demo"}) {
        // The leading dot is part of the match: "shop.demo" passes, while "demo" alone and
        // "mydemo" do not.
        if (name.ends_with(tail)) return true;
    }
    const std::string_view view = name;
    const std::size_t last_dot = view.rfind('.');
    if (last_dot == std::string_view::npos || view.substr(last_dot + 1) != "kiv") return false;
    std::string_view rest = view.substr(0, last_dot);
    // Compares whole labels from left to right: "shop.demo.kiv" fails on "shop" and passes on
    // "demo", while "mydemo.kiv" does not pass.
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (label == "demo" || label == "practice") return true;
        // Without this exit `dot + 1` would wrap to zero on the last label, nothing would be
        // removed and the loop would not end.
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return false;
}

}  // namespace kiv::net
