// The trusted brand domains whose every sub-domain is the brand's own, and the test of a host
// against them. The verdict asks it for nearly every name, so it allocates nothing for ASCII
// names. Pure; any thread.
#pragma once

#include <array>
#include <string_view>

namespace kiv::trackers {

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

// The host (normal form) is a valid host name that is one of SAFE_TAILS or lies under one.
bool under_safe_tail(std::string_view host);

}  // namespace kiv::trackers
