// The hosts that must never be blocked: the operating system's own update, sign-in and security
// services and the identity providers' sign-in hosts. Constant tables; any thread.
#pragma once

#include <array>
#include <string_view>

namespace kiv::trackers {

// The operating-system vendor's main site, matched exactly.
inline constexpr std::array<std::string_view, 2> NEVER_BLOCK_EXACT = {"microsoft.com",
                                                                      "www.microsoft.com"};

// Matched by dotted suffix.
inline constexpr std::array<std::string_view, 10> NEVER_BLOCK_SUFFIXES = {
    // Microsoft account and sign-in
    "login.microsoftonline.com",
    "login.live.com",
    "account.microsoft.com",
    "login.windows.net",
    // Windows Update
    "windowsupdate.com",
    "update.microsoft.com",
    "delivery.mp.microsoft.com",
    // Defender
    "wdcp.microsoft.com",
    "definitionupdates.microsoft.com",
    // SmartScreen
    "smartscreen.microsoft.com",
};

// True when the host (trimmed, lower-cased, end dots dropped) is a never-block name, a login
// host (LOGIN_ALLOW_HOSTS) or under a never-block suffix. Allocates nothing for ASCII names.
bool never_block(std::string_view host);

}  // namespace kiv::trackers
