// The site guard's fixed word tables: the brands Kiv knows by name, the trusted brand domains,
// and the bait words and cheap top-level domains of fake sign-in names. Constant data; any
// thread.
#pragma once

#include <array>
#include <string_view>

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

// Registrable names of trusted brand sites, in a fixed order (the lookalike check reads the
// order). 76 official domains of the brands above, a card processor and a point-of-sale payments
// service, then 23 sports, news, streaming and social sites. None of them lets strangers publish
// under it, so a host below one is the brand's own.
inline constexpr std::array<std::string_view, 99> SAFE_TAILS = {
    // Brands, with their sign-in, mail, cloud, content-delivery and regional store domains.
    "paypal.com", "paypal.me", "paypalobjects.com", "apple.com", "icloud.com", "me.com",
    "mzstatic.com", "cdn-apple.com", "google.com", "gmail.com", "googlemail.com", "gstatic.com",
    "microsoft.com", "microsoftonline.com", "outlook.com", "office365.com", "onedrive.com",
    "hotmail.com", "azure.com", "windows.com", "xbox.com", "bing.com", "amazon.com", "amazon.co.uk",
    "amazon.de", "amazon.fr", "amazon.ca", "amazon.it", "amazon.es", "media-amazon.com",
    "primevideo.com", "facebook.com", "fb.com", "fbcdn.net", "messenger.com", "instagram.com",
    "cdninstagram.com", "whatsapp.com", "netflix.com", "nflxvideo.net", "chase.com",
    "wellsfargo.com", "bankofamerica.com", "barclays.co.uk", "barclays.com", "hsbc.com",
    "hsbc.co.uk", "revolut.com", "coinbase.com", "binance.com", "steampowered.com",
    "steamcommunity.com", "discord.com", "discord.gg", "venmo.com", "cashapp.com", "squareup.com",
    "wise.com", "natwest.com", "lloydsbank.co.uk", "lloydsbank.com", "halifax.co.uk",
    "santander.co.uk", "santander.com", "metrobankonline.co.uk", "gov.uk", "hmrc.gov.uk",
    "docusign.com", "dropbox.com", "linkedin.com", "licdn.com", "tiktok.com", "tiktokcdn.com",
    "kraken.com", "metamask.io", "stripe.com",
    // Sports leagues, news outlets, video streaming and social networks.
    "nfl.com", "nba.com", "espn.com", "mlb.com", "nhl.com", "premierleague.com", "uefa.com",
    "fifa.com", "bbc.co.uk", "bbc.com", "cnn.com", "nytimes.com", "theguardian.com", "reuters.com",
    "youtube.com", "hulu.com", "disneyplus.com", "twitch.tv", "spotify.com", "reddit.com",
    "twitter.com", "pinterest.com", "snapchat.com"};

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
