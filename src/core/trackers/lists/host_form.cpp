/*
 * Tests a host name's length, characters and ends; the length goes first because front() and
 * back() need a non-empty name, and upper-case letters fail.
 */
#include "core/trackers/lists/host_form.h"

namespace kiv::trackers {

bool valid_hostname(std::string_view name) {
    if (name.empty() || name.size() > 253) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    const auto end_ok = [](char c) { return c != '.' && c != '-'; };
    return end_ok(name.front()) && end_ok(name.back());
}

}  // namespace kiv::trackers
