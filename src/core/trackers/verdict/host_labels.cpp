/*
 * Checks a name label by label from the left and stops at the first that fails. ASCII labels are
 * tested as they stand, others through their IDNA encoding.
 */
#include "core/trackers/verdict/host_labels.h"

#include "common/idna.h"

namespace kiv::trackers {
namespace {

constexpr std::size_t NAME_MAX = 253;
constexpr std::size_t LABEL_MAX = 63;

// The label must not be empty, since its first and last characters are read at once.
bool ldh_label(std::string_view label) {
    if (label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (!fits) return false;
    }
    return true;
}

bool label_fits(std::string_view label) {
    if (label.empty()) return false;
    if (is_ascii(label)) return label.size() <= LABEL_MAX && ldh_label(label);
    // The encoder checks the A-label's length; its ASCII result must be LDH as well.
    const std::optional<std::string> encoded = idna_to_ascii(label);
    return encoded && ldh_label(*encoded);
}

}  // namespace

bool has_host_labels(std::string_view name) {
    if (name.empty() || name.size() > NAME_MAX) return false;
    while (true) {
        const std::size_t dot = name.find('.');
        if (!label_fits(name.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        // After a trailing dot the rest is empty, so "a.com." fails on its last label.
        name.remove_prefix(dot + 1);
    }
}

}  // namespace kiv::trackers
