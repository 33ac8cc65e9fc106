// Whether a name in the site guard's form is a real host name: dot-separated labels that are
// each letters, digits and inner hyphens (LDH), or a Unicode label IDNA can encode. Suffix
// tests ask it first, so a decoded "/" or "@" cannot make "x.example/.paypal.com" a PayPal
// host. Pure; any thread; allocates only for non-ASCII labels.
#pragma once

#include <string_view>

namespace kiv::trackers {

// At most 253 bytes in labels of 1 to 63; lower-case ASCII labels must be LDH, labels with
// non-ASCII bytes must encode as IDNA. Upper-case letters fail: the guard form is lower case.
bool has_host_labels(std::string_view name);

}  // namespace kiv::trackers
