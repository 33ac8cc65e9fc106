/*
 * Looks for trouble on a host's public page: one fetch, whose body goes to the trap and then to
 * the wall's face, with the answer remembered per host. look_from_text feeds see_through, which
 * asks the site guard before it falls back to look. look tries the cache, then takes a window
 * turn, then fetches, so a cached answer costs no turn. The mutex covers only the cache and the
 * window, not the fetch or the trap.
 */
#include "core/moment/face/page_look.h"

#include <algorithm>

#include <re2/re2.h>

#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/moment/alerts/site_text_checks.h"
#include "core/moment/face/kit_hosts.h"
#include "core/moment/face/wall.h"
#include "core/moment/face/wall_links.h"
#include "core/net/page_signs.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::moment::page_look {
namespace {

constexpr std::string_view LOGGER = "wall";

std::string root_page(std::string_view host) { return "https://" + std::string(host) + "/"; }

// The page looked at: the trimmed address, else the host's root.
std::string page_of(std::string_view host, std::string_view address) {
    std::string page = trim(address);
    return page.empty() ? root_page(host) : page;
}

// A fetch the gate refused or that never ran reads as a failed one.
net::FetchResult fetched_or_failed(const sense::ReachRecord& reach, const std::string& target,
                                   const std::string& host) {
    if (reach.fetch) return *reach.fetch;
    return {.ok = false,
            .url = target,
            .final_url = target,
            .final_host = host,
            .error = reach.error.empty() ? std::string("gate_denied") : reach.error};
}

// The page's hit: the trap's own finding, else the wall's face, else the trap's check card.
std::optional<sense::DeceptionHit> page_hit(const std::string& host, const std::string& text,
                                            const std::string& title, const std::string& final_host,
                                            const std::optional<sense::TrapResult>& trapped) {
    // The order settles which finding wins when there are several. With a trap hit the face is not
    // run at all, and a mere trap check counts only when the face finds nothing.
    if (trapped && trapped->hit) return trapped->hit->found;
    if (std::optional<sense::DeceptionHit> faced = face(host, text, title, final_host))
        return faced;
    if (trapped && trapped->check) return sense::trap_check_hit(host, *trapped);
    return std::nullopt;
}

}  // namespace

const PageLookSources& default_page_look_sources() {
    static const PageLookSources sources{
        .fetch = [](std::string_view url,
                    const sense::GateAsk& ask) { return sense::public_get(url, ask); },
        .trap = sense::notice_or_none,
        .starve_hidden = [](std::string_view host,
                            std::string_view text) { sense::starve_hosts_from_back(host, text); },
        .check_wall = [](std::string_view host,
                         std::string_view page) { return sense::check_wall(host, page); },
    };
    return sources;
}

std::string page_title(std::string_view page) {
    // The lazy group stops at the first closing tag, and the s flag lets a title run over several
    // lines.
    static const RE2 title(R"((?is)<title[^>]*>(.*?)</title>)");
    std::string inner;
    if (!RE2::PartialMatch(page, title, &inner)) return {};
    std::string folded;
    bool blank = false;
    // A run of blanks is only noted, then written as one space before the next visible character,
    // so blanks at either end vanish: "\n My \t Shop " becomes "My Shop".
    for (const char c : inner) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        if (blank && !folded.empty()) folded += ' ';
        blank = false;
        folded += c;
    }
    // The cut can fall just after a space, so the trim comes last.
    return trim(utf8_prefix(folded, TITLE_CHARACTERS));
}

PageLooks::PageLooks(PageLookSources sources, std::size_t capacity)
    : sources_(std::move(sources)), cache_(capacity) {}

// A sliding window. The count and the push share one lock, so two threads cannot both take the
// last turn. With fetches at seconds 0 to 7, a ninth is refused at second 59 and let through at
// second 60, when the first has aged out.
bool PageLooks::take_fetch() {
    const double at = kiv::now();
    std::lock_guard lock(mutex_);
    while (!window_.empty() && at - window_.front() >= WINDOW_SECONDS) window_.pop_front();
    if (window_.size() >= WINDOW_FETCHES) return false;
    window_.push_back(at);
    return true;
}

// Drops aged-out times first, as take_fetch does, but takes no turn itself.
std::size_t PageLooks::fetches_in_window() {
    const double at = kiv::now();
    std::lock_guard lock(mutex_);
    while (!window_.empty() && at - window_.front() >= WINDOW_SECONDS) window_.pop_front();
    return window_.size();
}

std::optional<PageHit> PageLooks::look(std::string_view host_text, std::string_view address,
                                       bool allow_fetch) {
    const std::string host = page_face::norm_host(host_text);
    if (!page_host(host)) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        // An entry without a hit also answers here, as none, so a host where nothing was found is
        // not fetched again while the entry lives. The key is the host alone: an answer for one
        // address serves the host's other addresses too.
        if (const Cached* cached = cache_.find_live(host, kiv::now())) return cached->hit;
    }
    // Every fetch counts against the window, so a flood of new hosts cannot open a page each.
    if (!allow_fetch || !take_fetch()) return std::nullopt;

    const std::string target = page_of(host, address);
    const sense::ReachRecord reach = sources_.fetch(
        target, {.gate = sense::GATE_TRAP_BACK, .hostname = host, .look_spiked = true});
    const net::FetchResult fetched = fetched_or_failed(reach, target, host);
    // A failed fetch still goes on when its body shows a packed kit. Otherwise the empty answer is
    // kept only for the short MISS_SECONDS, so a passing failure is soon tried again.
    if (!fetched.ok && !net::looks_packed_kit(fetched.body)) {
        std::lock_guard lock(mutex_);
        cache_.put(host, Cached{}, kiv::now() + MISS_SECONDS);
        return std::nullopt;
    }

    const std::string text = to_valid_utf8(fetched.body);
    const std::string title = page_title(text);
    const std::string final_host = fetched.final_host.empty() ? host : fetched.final_host;
    const std::optional<sense::TrapResult> trapped =
        hook::attempt({LOGGER, "the trap's page notice", host}, [&] {
            return sources_.trap({.host = host,
                                  .url = std::string(address),
                                  .source = "visit",
                                  .body = text,
                                  .title = title,
                                  .final_host = final_host,
                                  .fetch = fetched});
        });
    // This runs before the page is judged, so the trackers are starved whether or not a hit
    // follows.
    hook::attempt({LOGGER, "starving the page's trackers", host},
                  [&] { sources_.starve_hidden(host, text); });

    std::optional<PageHit> found;
    if (std::optional<sense::DeceptionHit> hit = page_hit(host, text, title, final_host, trapped)) {
        // The hit carries the address asked for, not where the fetch landed; the landing stays
        // readable in `fetched`.
        std::string url = trim(address);
        found = PageHit{.hit = std::move(*hit),
                        .url = url.empty() ? root_page(host) : std::move(url),
                        .fetched = fetched};
    }
    std::lock_guard lock(mutex_);
    // A look without a hit is stored for the full HIT_SECONDS too, counted from the end of the
    // look.
    cache_.put(host, Cached{found}, kiv::now() + HIT_SECONDS);
    return found;
}

std::optional<PageHit> PageLooks::see_through(std::string_view host_text,
                                              std::string_view address) {
    const std::string host = page_face::norm_host(host_text);
    const std::string page = page_of(host, address);
    // A guard hit returns with `fetched` empty, takes no window turn and is not put in the cache.
    if (std::optional<sense::DeceptionHit> hit = sources_.check_wall(host, page))
        return PageHit{.hit = std::move(*hit), .url = page};
    return look(host, page);
}

std::optional<PageHit> PageLooks::look_from_text(std::string_view text) {
    const std::string sample = utf8_prefix(text, TEXT_CHARACTERS);
    if (trim_view(sample).empty()) return std::nullopt;
    const std::vector<std::string> parts = link_host_parts(sample);
    // The limit counts addresses before the skip below, so infrastructure hosts use up places: if
    // the first three are all skipped, a fourth is not read.
    const std::size_t read = std::min(parts.size(), TEXT_ADDRESSES);
    for (std::size_t i = 0; i < read; ++i) {
        const std::string host = sense::host_from_url_match(parts[i]);
        if (host.empty() || !page_host(host)) continue;
        // The host's root: the copied path never enters the look.
        if (std::optional<PageHit> hit = see_through(host, root_page(host))) return hit;
    }
    return std::nullopt;
}

PageLooks& page_looks() {
    static PageLooks looks;
    return looks;
}

}  // namespace kiv::moment::page_look
