// Sign-in hosts of identity providers: never blocked, never remembered as cloaks or attacks,
// never sent to the proxy as tracker traffic. A name matches by dotted suffix. Any thread.
#pragma once

#include <array>
#include <string_view>

namespace kiv::trackers {

inline constexpr std::array<std::string_view, 12> LOGIN_ALLOW_HOSTS = {
    // Microsoft account and Microsoft 365
    "login.microsoftonline.com",
    "login.live.com",
    "login.microsoft.com",
    "account.live.com",
    // Google account, the YouTube account host, Google's account-manager API
    "accounts.google.com",
    "accounts.youtube.com",
    "accountmanager.googleapis.com",
    // Apple ID
    "appleid.apple.com",
    "idmsa.apple.com",
    // Yahoo
    "login.yahoo.com",
    // identity as a service
    "okta.com",
    "auth0.com",
};

// True when `normal_host` (normal form) or one of its dotted suffixes is a login host.
bool is_login_host(std::string_view normal_host);

}  // namespace kiv::trackers
