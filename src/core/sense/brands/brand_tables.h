// The site guard's fixed word tables: the brands Kiv knows by name, the trusted brand domains,
// and the bait words and cheap top-level domains of fake sign-in names. Constant data; any
// thread.
#pragma once

#include <array>
#include <string_view>

#include "core/trackers/verdict/safe_tails.h"

namespace kiv::sense {

struct Brand {
    std::string_view label;    // matched against the labels of a host name
    std::string_view display;  // what the person reads
};

// In this order: the first brand a name hits is the one named.
inline constexpr std::array<Brand, 39> BRANDS = {{
    {"paypal", "PayPal"},          {"apple", "Apple"},
    {"icloud", "Apple"},           {"google", "Google"},
    {"gmail", "Google"},           {"microsoft", "Microsoft"},
    {"outlook", "Microsoft"},      {"office365", "Microsoft"},
    {"amazon", "Amazon"},          {"facebook", "Facebook"},
    {"instagram", "Instagram"},    {"whatsapp", "WhatsApp"},
    {"netflix", "Netflix"},        {"chase", "Chase"},
    {"wellsfargo", "Wells Fargo"}, {"bankofamerica", "Bank of America"},
    {"barclays", "Barclays"},      {"hsbc", "HSBC"},
    {"revolut", "Revolut"},        {"coinbase", "Coinbase"},
    {"binance", "Binance"},        {"steam", "Steam"},
    {"discord", "Discord"},        {"venmo", "Venmo"},
    {"cashapp", "Cash App"},       {"wise", "Wise"},
    {"natwest", "NatWest"},        {"lloyds", "Lloyds"},
    {"halifax", "Halifax"},        {"santander", "Santander"},
    {"metro", "Metro Bank"},       {"hmrc", "HMRC"},
    {"govuk", "GOV.UK"},           {"docusign", "DocuSign"},
    {"dropbox", "Dropbox"},        {"linkedin", "LinkedIn"},
    {"tiktok", "TikTok"},          {"kraken", "Kraken"},
    {"metamask", "MetaMask"},
}};

using trackers::SAFE_TAILS;

// Words that follow a brand label in fake sign-in names.
inline constexpr std::array<std::string_view, 17> BAIT = {
    "secure",  "login", "signin", "verify", "account", "update",   "support",  "billing", "wallet",
    "recover", "auth",  "alert",  "unlock", "confirm", "password", "helpdesk", "restore"};

// Cheap top-level domains that fake sites favour.
inline constexpr std::array<std::string_view, 24> FRESH_TLDS = {
    "cf",   "ga",   "gq",   "ml",   "tk",    "cfd",   "fun",   "icu",
    "mov",  "sbs",  "top",  "xyz",  "zip",   "bond",  "cyou",  "live",
    "qpon", "rest", "shop", "site", "click", "quest", "world", "online"};

}  // namespace kiv::sense
