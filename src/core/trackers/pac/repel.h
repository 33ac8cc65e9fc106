// The fire: the names the PAC script routes to the loopback proxy. Tails (a registrable apex,
// or a big brand's full tracker host) come from the manager's tracker and ad sets; live fire
// hosts are single names some part has just decided to starve. `starve` is the one way every
// part cuts a host off. Any thread: the live list sits behind one mutex; the remember callback
// runs outside it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::trackers {
class BlocklistManager;
}

namespace kiv::trackers::repel {

inline constexpr std::size_t LIVE_CAP = 400;
inline constexpr std::size_t MAX_TAILS = 800;

// Never tails: a search company's apex and www host, a video site's apex, www and mobile hosts,
// and that video site's media-CDN apex (with every name under it).
inline constexpr std::array<std::string_view, 6> WATCH_DIRECT = {
    "google.com",      "www.google.com", "youtube.com",
    "www.youtube.com", "m.youtube.com",  "googlevideo.com"};
inline constexpr std::string_view MEDIA_CDN_APEX = "googlevideo.com";

// Big brands: a tracker host under one of these is a tail as the full host, so the brand's own
// sites stay direct.
inline constexpr std::array<std::string_view, 11> BRAND_APEX = {
    "apple.com",   "akamai.com",   "amazon.com",   "google.com",    "tiktok.com",    "twitter.com",
    "youtube.com", "facebook.com", "linkedin.com", "microsoft.com", "cloudflare.com"};

// Keeps `host` as a cloaked tracker (the engine binds the manager's remember_cloak), for
// `lifetime_seconds` when given, else for the cloak memory's own time.
using RememberFn = std::function<void(std::string_view host, std::string_view category,
                                      std::optional<double> lifetime_seconds)>;

// Wrapped once here: a remember that throws is logged at debug and the host stays fire.
void bind(RememberFn remember);

// Forgets the callback and the live fire list.
void reset();

// The current tails, sorted: the optional package's tails, then the tracker and ad hosts of
// `manager` in its walk order until MAX_TAILS are known. None without a manager.
std::vector<std::string> fire_tails(const BlocklistManager* manager);

// Records a live fire host (newest last, at most LIVE_CAP). With a lifetime the host drops out
// once it passes on Kiv's clock; a host noted again keeps the longer of its two lives, and one
// noted without a lifetime stays.
void note_fire(std::string_view host, std::optional<double> lifetime_seconds = std::nullopt);

// The tails sorted, then the live fire hosts oldest first; repeats, skipped and lapsed hosts left
// out.
std::vector<std::string> fire_hosts(const BlocklistManager* manager);

struct PacFire {
    std::vector<std::string> tails;   // sorted
    std::vector<std::string> extras;  // live fire hosts no tail covers
};
// What the PAC script writes; only PAC-safe names pass. Walks the lists once.
PacFire pac_fire(const BlocklistManager* manager);

// Starves each host once, in order: notes it as fire, remembers it through the bound callback
// and tells the optional package. Gives the hosts starved; skipped ones are absent. With a
// lifetime (for hosts only outside input named) the starve lapses once it passes.
std::vector<std::string> starve(const std::vector<std::string>& hosts,
                                std::string_view category = "tracker",
                                std::optional<double> lifetime_seconds = std::nullopt);

}  // namespace kiv::trackers::repel
