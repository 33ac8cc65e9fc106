/*
 * Decides whether a host deserves a page look and reads where a page's HTML points: forms, frames,
 * refreshes and linked addresses. Each reader pairs one RE2 pattern with a cap and runs it through
 * each_link, which hands captured addresses to a callback until that says stop. The off-host
 * checks share any_off_host and end at the first address that off_host places on another site.
 * hidden_trackers gathers hosts instead, asking the host-knowledge package first and judging by
 * the hostname's shape only when the package gives no answer.
 */
#include "core/moment/face/wall_links.h"

#include <algorithm>
#include <set>

#include <re2/re2.h>

#include "common/text.h"
#include "core/moment/face/kit_hosts.h"
#include "core/moment/face/kit_page.h"
#include "core/net/public_fetch.h"
#include "core/sense/brands/host_knowledge.h"
#include "core/sense/brands/site_guard.h"
#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::moment {
namespace {

using page_face::norm_host;

std::string_view capped(std::string_view text) { return text.substr(0, page_face::PAGE_BYTES_MAX); }

const RE2& form_action() {
    static const RE2 pattern(R"re((?i)<form\b[^>]*?\baction=["']([^"']*)["'])re");
    return pattern;
}

const RE2& iframe_source() {
    static const RE2 pattern(R"re((?i)<iframe\b[^>]*?\bsrc=["']([^"']*)["'])re");
    return pattern;
}

const RE2& refresh_target() {
    static const RE2 pattern(
        R"re((?i)<meta\b[^>]*?http-equiv=["']refresh["'][^>]*?url=([^"'\s>]+))re"
        R"re(|<meta\b[^>]*?url=([^"'\s>]+)[^>]*?http-equiv=["']refresh["'])re");
    return pattern;
}

const RE2& linked_address() {
    static const RE2 pattern(
        R"re((?i)\b(?:src|href|action|data-src|ping)\s*=\s*["']((?:https?:)?//[^"'#\s]*)["'])re");
    return pattern;
}

// Each capture of the first group that matched, up to `most`.
template <class Each>
void each_link(std::string_view html, const RE2& pattern, std::size_t most, Each&& each) {
    // Captures are views into `html`, not copies, so a callback that keeps an address beyond the
    // life of `html` must copy it.
    re2::StringPiece input(html.data(), html.size());
    const int groups = pattern.NumberOfCapturingGroups();
    std::vector<re2::StringPiece> captured(static_cast<std::size_t>(groups));
    std::vector<RE2::Arg> args(captured.size());
    std::vector<const RE2::Arg*> pointers(captured.size());
    for (std::size_t i = 0; i < captured.size(); ++i) {
        args[i] = RE2::Arg(&captured[i]);
        pointers[i] = &args[i];
    }
    for (std::size_t seen = 0; seen < most;) {
        if (!RE2::FindAndConsumeN(&input, pattern, pointers.data(), groups)) return;
        // A group that took no part in the match has a null data pointer, while an empty attribute
        // such as action="" gives a non-null empty view and still reaches the callback.
        const auto value =
            std::find_if(captured.begin(), captured.end(),
                         [](const re2::StringPiece& piece) { return piece.data() != nullptr; });
        // Counts matches, not accepted addresses, so links the callback passes over use up the cap
        // too.
        ++seen;
        if (value != captured.end() && each(std::string_view(value->data(), value->size()))) return;
    }
}

bool any_off_host(std::string_view host, std::string_view html, const RE2& pattern,
                  std::size_t most) {
    const std::string asked = norm_host(host);
    bool found = false;
    each_link(capped(html), pattern, most, [&](std::string_view address) {
        found = off_host(asked, address);
        return found;
    });
    return found;
}

}  // namespace

bool page_host(std::string_view host) {
    const std::string name = norm_host(host);
    if (name.empty() || name.find('.') == std::string::npos) return false;
    if (net::is_demo_host(name)) return false;
    const std::shared_ptr<const sense::HostKnowledge> knowledge = sense::host_knowledge();
    if (knowledge->cdn(name) || knowledge->tracker(name)) return false;
    // Only a whole first label counts: cdn.shop.example is refused here, while cdn2.shop.example
    // and shop.cdn.example are not.
    const std::string_view first = std::string_view(name).substr(0, name.find('.'));
    return std::ranges::find(SKIP_LABELS, first) == SKIP_LABELS.end();
}

bool off_host(std::string_view host, std::string_view address) {
    const std::string_view text = trim_view(address);
    // An address with neither a scheme's :// nor a leading // counts as staying on the site, as
    // /login does; mailto: addresses end here as well.
    if (text.find("://") == std::string_view::npos && !text.starts_with("//")) return false;
    const std::string landing = page_face::host_from_url(text);
    if (landing.empty()) return false;
    const std::string asked = norm_host(host);
    if (page_face::same_site(asked, landing)) return false;
    return !sense::is_safe_tail(landing);
}

bool form_off_host(std::string_view host, std::string_view html) {
    return any_off_host(host, html, form_action(), FORMS_MAX);
}

bool iframe_off_host(std::string_view host, std::string_view html) {
    return any_off_host(host, html, iframe_source(), IFRAMES_MAX);
}

bool refresh_off_host(std::string_view host, std::string_view html) {
    return any_off_host(host, html, refresh_target(), REFRESHES_MAX);
}

std::vector<std::string> hidden_trackers(std::string_view host, std::string_view text,
                                         std::size_t limit) {
    const std::string asked = norm_host(host);
    const std::shared_ptr<const sense::HostKnowledge> knowledge = sense::host_knowledge();
    std::vector<std::string> trackers;
    // Needed up front: the callback compares the size only after adding, so a limit of 0 would
    // still let one host in.
    if (limit == 0) return trackers;
    std::set<std::string, std::less<>> judged;
    each_link(capped(text), linked_address(), LINKED_MAX, [&](std::string_view link) {
        const std::string address =
            link.starts_with("//") ? "https:" + std::string(link) : std::string(link);
        // The package may judge an address by its path: only its silence lets a host be
        // judged once.
        const std::optional<bool> tracked = knowledge->track_url(address);
        if (!tracked && !judged.emplace(page_face::link_authority(link)).second) return false;
        const std::optional<std::string> read = knowledge->host(address);
        const std::string found = read ? norm_host(*read) : page_face::host_from_url(address);
        if (found.empty() || found == asked) return false;
        if (std::ranges::find(trackers, found) != trackers.end()) return false;
        // A verdict of false settles the address as well; the shape test never overrules it.
        if (tracked ? *tracked : trackers::hostname_shaped_tracker(found))
            trackers.push_back(found);
        return trackers.size() >= limit;
    });
    return trackers;
}

}  // namespace kiv::moment
