// The page wall's look at a host: one guarded fetch of its public page, handed to the trap first
// and then read by the wall's face; the look through a page's front (see-through); and the road
// from copied text to a page hit. A host is fetched at most once per 600 s (15 s after a fetch
// that gave nothing) and the looks together at most 8 times in any 60 s; the answers are kept in
// a bounded cache keyed by host.
//
// Blocks for the fetch (up to the guarded fetch's own limits): any thread but the engine loop.
// A PageLooks guards its cache and window with one mutex that no fetch holds, so two looks at
// one host at once both fetch and the later answer stays.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_map.h"
#include "core/net/guarded_fetch.h"
#include "core/sense/brands/deception_hit.h"
#include "core/sense/site/site_reach.h"
#include "core/sense/trap/trap.h"

namespace kiv::moment::page_look {

inline constexpr double HIT_SECONDS = 600;    // a look that read a page, hit or not
inline constexpr double MISS_SECONDS = 15;    // a fetch that gave neither a page nor a packed kit
inline constexpr double WINDOW_SECONDS = 60;  // the fetch window
inline constexpr std::size_t WINDOW_FETCHES = 8;
inline constexpr std::size_t CACHE_HOSTS = 4000;  // hosts come from outside: bounded
inline constexpr std::size_t TEXT_CHARACTERS = 1200;
inline constexpr std::size_t TEXT_ADDRESSES = 3;
inline constexpr std::size_t TITLE_CHARACTERS = 120;

// A page hit with the address looked at and the page read, so the Check that follows can reuse
// the page instead of opening it again.
struct PageHit {
    sense::DeceptionHit hit;
    std::string url;
    std::optional<net::FetchResult> fetched;
};

// Who a look asks; the defaults are the program's parts.
struct PageLookSources {
    std::function<sense::ReachRecord(std::string_view url, const sense::GateAsk& ask)> fetch;
    std::function<std::optional<sense::TrapResult>(const sense::TrapBlock& block)> trap;
    // Cuts the tracker hosts the page loads, for a while.
    std::function<void(std::string_view host, std::string_view text)> starve_hidden;
    // The site guard's see-through hit for the host and page, checked before any fetch.
    std::function<std::optional<sense::DeceptionHit>(std::string_view host, std::string_view page)>
        check_wall;
};

const PageLookSources& default_page_look_sources();

// The first title element's text, white space folded, at most TITLE_CHARACTERS, trimmed.
std::string page_title(std::string_view page);

class PageLooks {
public:
    explicit PageLooks(PageLookSources sources = default_page_look_sources(),
                       std::size_t capacity = CACHE_HOSTS);

    // The cached page look at `host`, at `address` (else its root): a cached answer at once;
    // none for a host that is no page host, without `allow_fetch`, when the window has had its
    // fetches, or when the fetch read nothing.
    std::optional<PageHit> look(std::string_view host, std::string_view address = {},
                                bool allow_fetch = true);

    // The site guard's see-through hit, else the page look of the host at the page.
    std::optional<PageHit> see_through(std::string_view host, std::string_view address = {});

    // The first see-through hit of the first TEXT_ADDRESSES web addresses in the first
    // TEXT_CHARACTERS of copied text, each looked at by its host's root page; infrastructure
    // hosts are skipped. The text is read for the call only.
    std::optional<PageHit> look_from_text(std::string_view text);

    // Fetches the window has let through in its last 60 s.
    std::size_t fetches_in_window();

private:
    struct Cached {
        std::optional<PageHit> hit;
    };
    bool take_fetch();  // the window's turn; false when its fetches are spent

    PageLookSources sources_;
    std::mutex mutex_;
    BoundedMap<Cached> cache_;   // guarded by mutex_
    std::deque<double> window_;  // guarded by mutex_: times of the fetches let through
};

// The program's looks, shared by the clipboard road, the landing hold and the Check.
PageLooks& page_looks();

}  // namespace kiv::moment::page_look
