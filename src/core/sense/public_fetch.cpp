/*
 * Recognises practice hosts from the normalized name alone, by its ending or by its labels under
 * "kiv".
 */
#include "core/sense/public_fetch.h"

#include <string>

#include "common/host_name.h"

namespace kiv::sense {

bool is_practice_host(std::string_view host) {
    const std::string name = normalize_host(host);
    if (name.empty()) return false;
    // The leading dot demands a label before the ending, so neither "demo" nor "mydemo" matches.
    for (const std::string_view tail : {".invalid", ".localhost", ".demo"}) {
        if (name.ends_with(tail)) return true;
    }
    const std::string_view view = name;
    const std::size_t last_dot = view.rfind('.');
    if (last_dot == std::string_view::npos || view.substr(last_dot + 1) != "kiv") return false;
    std::string_view rest = view.substr(0, last_dot);
    // Labels are compared whole: "shop.demo.kiv" matches at its second label, "demos.kiv" not at
    // all.
    while (!rest.empty()) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (label == "demo" || label == "practice") return true;
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    return false;
}

}  // namespace kiv::sense
