// The site guard's host form and its trusted-tail test: a host under a trusted brand domain or
// under a host the person trusted for money. Any thread; the trusted hosts are read from the
// state file only when it has changed since the last read: at once after Kiv's own writes,
// within a second after another's.
#pragma once

#include <string>
#include <string_view>

namespace kiv::sense {

// Trimmed, percent escapes decoded when the text holds "%", lower case, trailing dots and
// surrounding square brackets removed, one leading "www." removed.
std::string guard_norm(std::string_view host);

// The host (any form) is under SAFE_TAILS or is, or lies under, an entry of the state's
// `trusted_money_hosts`. Escapes are decoded before the name is judged, and a name that is then
// no valid host name (see host_labels.h) is under nothing. A failed state read counts as no
// trusted hosts.
bool brand_tail(std::string_view host);

}  // namespace kiv::sense
