// The words of the Moment Score: rails and their points, chain stages and their lines, the
// reasons that are always held and the remote-desktop fragments. Pure; any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sense/brands/site_guard.h"

#include "core/sense/links/redirect_chain.h"

namespace kiv::moment {

using namespace std::string_view_literals;

// Points of the rails (two rails share CLIPBOARD and RAIL_REDIRECT_CHAIN).
inline constexpr int RAIL_GIFT = 45;
inline constexpr int RAIL_WIRE = 50;
inline constexpr int RAIL_CRYPTO = 35;
inline constexpr int RAIL_PAYAPP = 38;
inline constexpr int RAIL_REMOTE = 42;
inline constexpr int CLIPBOARD = 36;
inline constexpr int RAIL_DECEPTION = 38;
inline constexpr int RAIL_SHORTENER = 24;
inline constexpr int RAIL_REDIRECT_CHAIN = sense::REDIRECT_CHAIN_RAIL_POINTS;
inline constexpr int RAIL_FRESH = 10;
inline constexpr int RAIL_TRAP = 22;
inline constexpr int RAIL_DOWNLOAD = 28;
inline constexpr int RAIL_PHONE_HOME = 10;
inline constexpr int RAIL_SENSOR = 8;
// What a sensor event recorded while a rush was stacked is worth.
inline constexpr int RAIL_SENSOR_STACKED = 18;
inline constexpr int RAIL_OTHER = 20;

// Reasons that are always held.
inline constexpr std::array UNWANTED_REASONS = {"clone"sv,
                                                "punycode"sv,
                                                "deception"sv,
                                                "lookalike"sv,
                                                "email_scam"sv,
                                                "email_site"sv,
                                                "ip_literal"sv,
                                                "short_hide"sv,
                                                "sensor_drain"sv,
                                                "sensor_stack"sv,
                                                "wallet_reported"sv,
                                                "bank_during_rush"sv,
                                                "sensor_eavesdrop"sv,
                                                "shortener_cloaked"sv,
                                                "bank_during_remote"sv,
                                                "clipboard_crypto_reported"sv};

// Fragments of remote-desktop product names: anywhere in a reason, whole words of a host. A copy
// per file (not inline): the MinGW linker reads two files' inline copies of it as two
// definitions.
[[maybe_unused]] constexpr std::array REMOTE_FRAGMENTS = {
    "anydesk"sv,       "teamviewer"sv,          "rustdesk"sv,    "ultraviewer"sv,   "splashtop"sv,
    "chrome-remote"sv, "chromeremotedesktop"sv, "connectwise"sv, "screenconnect"sv, "remotepc"sv,
    "logmein"sv};

// The rail of a sign: the first of the ordered word tests that the reason holds anywhere or the
// domain holds as whole labels or dash-separated words (any case), "other" when none does. The
// domain can choose the rail: "wise.com" is a wire host, "otherwise-shop.com" is not.
std::string_view classify_rail(std::string_view reason, std::string_view domain);

// The rail's points; RAIL_OTHER for a word outside the table.
int rail_points(std::string_view rail);

// gift, wire, crypto, payapp, clipboard_gift and clipboard_crypto.
bool is_money_rail(std::string_view rail);

// The chain stage of a sign (link, remote, download or money), empty when none fits.
std::string_view stage_of(std::string_view rail, std::string_view reason);

// The host, any case, holds one of REMOTE_FRAGMENTS as whole labels or dash-separated words.
bool match_remote_host(std::string_view host);

// Habit never dampens a sign whose reason or host holds a risk word.
bool habit_blocked(std::string_view reason, std::string_view host);

// Whether a reason must always be held, given its rail and the site guard's finding.
bool unwanted_reason(std::string_view reason, std::string_view rail = {},
                     const sense::DeceptionHit* deception = nullptr);

// The reason starts with "sketchy_money" or is a plain money rail word.
bool soft_money_reason(std::string_view reason);

// The stages joined with "→".
std::string chain_text(const std::vector<std::string>& stages);

// The line of a chain of two or more stages (a known chain's own, else the rushed line); none
// for fewer.
std::optional<std::string> chain_line(const std::vector<std::string>& stages);

}  // namespace kiv::moment
