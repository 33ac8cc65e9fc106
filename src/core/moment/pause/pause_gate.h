// The pure parts of opening a money pause: the host's display forms, the rails a moment rides
// on, the cool gate that times "Go on", and the one-time gate nonce. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/moment/score/moment_score.h"

namespace kiv::moment {

struct DisplayHosts {
    std::string display_host;  // the Unicode form
    std::string ascii_host;    // the IDNA (punycode) form, lower case
    std::string domain;        // the host, lower case
};

// Trimmed, trailing dots removed, the host of a URL when the text holds "://".
DisplayHosts display_hosts(std::string_view host);

// soft 10, normal 16, strict 28; any other word 10.
int cool_seconds_for_mode(std::string_view mode = "soft");

// The rail words of the reason, the moment's signals and its rails, in their fixed order.
std::vector<std::string> rails_from_moment(std::string_view reason,
                                           const std::optional<MomentSnapshot>& moment);

struct CoolGate {
    int cool_seconds = 10;
    bool hide_bypass = false;  // a full, remote money or deception moment: no "It was me"
};

// `quiet_mode` is the moment's mode, else the state's quiet mode.
CoolGate freeze_gate(std::string_view band, const std::vector<std::string>& rails,
                     std::string_view quiet_mode);

// 18 bytes from the secure source in URL-safe Base64: 24 characters, no "=". None when the
// source fails, so no pause goes out with a weak nonce.
std::optional<std::string> new_gate_nonce();

}  // namespace kiv::moment
