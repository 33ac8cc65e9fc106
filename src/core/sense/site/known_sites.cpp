/*
 * Looks up a fixed descriptive line for a host in a small constant table. Whatever form the host
 * arrives in, it is first reduced to one plain spelling, which is then compared with the table's
 * keys as they stand. An exact key wins over a parent domain. The lines handed out are views of
 * string literals and never expire.
 */
#include "core/sense/site/known_sites.h"

#include <array>

#include "common/host_name.h"
#include "common/text.h"

namespace kiv::sense {
namespace {

// Shared by two rows each, so that both domains of one site give the same text.
constexpr std::string_view FACEBOOK_LINE =
    "Facebook — social network for posts, groups, and messaging.";
constexpr std::string_view X_LINE = "X (Twitter) — short posts and public conversation.";

constexpr std::array<KnownSite, 31> KNOWN_ABOUT = {{
    {"camsurf.com",
     "CamSurf — random video chat with strangers (camera, mic, and often location)."},
    {"wwe.com", "World Wrestling Entertainment — official news, results, photos, and video."},
    {"espn.com", "ESPN — sports news, scores, and highlights."},
    {"nfl.com", "National Football League — official league site."},
    {"nba.com", "National Basketball Association — official league site."},
    {"youtube.com", "YouTube — video sharing and streaming."},
    {"netflix.com", "Netflix — streaming movies and TV."},
    {"amazon.com", "Amazon — online shopping and services."},
    {"reddit.com", "Reddit — community forums and discussion."},
    {"twitch.tv", "Twitch — live streaming, mostly games and events."},
    {"spotify.com", "Spotify — music and podcast streaming."},
    {"bbc.com", "BBC — news and media from the UK broadcaster."},
    {"cnn.com", "CNN — news and current events."},
    {"instagram.com", "Instagram — photo and video social network."},
    {"facebook.com", FACEBOOK_LINE},
    {"fb.com", FACEBOOK_LINE},
    {"twitter.com", X_LINE},
    {"x.com", X_LINE},
    {"tiktok.com", "TikTok — short-form video social network."},
    {"linkedin.com", "LinkedIn — professional networking and job posts."},
    {"discord.com", "Discord — chat communities with voice and video."},
    {"whatsapp.com", "WhatsApp — messaging and calls."},
    {"google.com", "Google — search and related Google services."},
    {"meet.google.com", "Google Meet — video calls and meetings from Google."},
    {"microsoft.com", "Microsoft — software, accounts, and cloud services."},
    {"apple.com", "Apple — products, support, and Apple services."},
    {"github.com", "GitHub — code hosting and collaboration."},
    {"paypal.com", "PayPal — online payments and money transfers."},
    {"ebay.com", "eBay — online marketplace for buying and selling."},
    {"walmart.com", "Walmart — retail shopping online."},
    {"target.com", "Target — retail shopping online."},
}};

// The host part of an address: after "://", up to the path, query or fragment, without the
// user name and the port.
std::string_view address_host(std::string_view text) {
    // The text must hold "://", which summary_host checks before the call; the position found is
    // used without a test.
    std::string_view rest = text.substr(text.find("://") + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest.remove_prefix(at + 1);
    }
    // An IPv6 address has colons of its own, so brackets are handled before the port is cut:
    // "[::1]:80" gives "::1". With no closing bracket, everything after the opening one is
    // returned.
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        return close == std::string_view::npos ? rest.substr(1) : rest.substr(1, close - 1);
    }
    return rest.substr(0, rest.find(':'));
}

}  // namespace

std::span<const KnownSite> known_about() { return KNOWN_ABOUT; }

std::string summary_host(std::string_view text) {
    std::string_view name = trim_view(text);
    if (name.find("://") != std::string_view::npos) name = address_host(name);
    std::string host = to_lower_ascii(trim_view(name));
    while (!host.empty() && host.back() == '.') host.pop_back();
    return std::string(strip_www(host));
}

std::optional<std::string_view> known_about_line(std::string_view host) {
    const std::string name = summary_host(host);
    if (name.empty()) return std::nullopt;
    // Two full passes are needed because "google.com" stands before "meet.google.com" in the
    // table; a single pass testing both conditions would give the meeting host its parent's line.
    for (const KnownSite& site : KNOWN_ABOUT) {
        if (name == site.host) return site.line;
    }
    for (const KnownSite& site : KNOWN_ABOUT) {
        if (is_host_under(name, site.host)) return site.line;
    }
    return std::nullopt;
}

}  // namespace kiv::sense
