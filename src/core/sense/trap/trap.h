// The trap decision for a host that passes a sensing point: walk on, check with the person,
// starve it quietly, or say the look could not see. It keeps no state; what it learns goes to
// the trap memory and the pattern watch, what it cuts to the fire tails.
// Threads: any thread but the engine loop. A call blocks on the trap memory's database, the
// resolver and, for a hidden link, a guarded fetch: for a DNS name the caller posts it to the
// worker pool and the DNS answer never waits for it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/net/guarded_fetch.h"
#include "core/sense/brands/clone_look.h"
#include "core/sense/brands/deception_hit.h"
#include "core/sense/links/link_routes.h"
#include "core/sense/trap/quick_look.h"
#include "core/sense/trap/wire_pair.h"
#include "core/tissue/decide.h"
#include "core/trackers/verdict/block_verdict.h"

namespace kiv::sense {

// What a caller knows of the host; every field but `host` may stay empty.
struct TrapBlock {
    std::string host;  // required for any decision
    std::string url;   // the full link, when there is one
    // visit, dns, check, process, clipboard, tab, shortener, ... With "process" the host is a
    // program's label ("x.exe"): it is never resolved or fetched.
    std::string source = "visit";
    std::string dns_wire;                   // the raw DNS answer for the host (bytes)
    std::string ip;                         // the site's address as seen
    std::string you_ip;                     // this PC's address (also called client_ip)
    std::string body;                       // page text the caller already has
    std::string title;                      // page title the caller already has
    std::string final_host;                 // the host where the page landed
    std::string process_name;               // the program's file name, for a program that started
    std::optional<RouteLook> route;         // the caller's own resolved route of the link
    std::vector<std::string> hops;          // the redirect hops the caller saw
    std::optional<net::FetchResult> fetch;  // a guarded fetch of the page, when the caller made one
};

// The page finding behind a "claim" check (the page claim, told in the page look's form) or a
// page-face check (the wall's hit).
struct TrapHit {
    sense::DeceptionHit found;
    bool page_claim = false;

    Json to_json() const { return page_claim ? found.look_json() : found.to_json(); }
};

// The decision for one host.
struct TrapResult {
    tissue::Decision decision = tissue::Decision::walk;
    std::string act;      // what tipped the decision; empty for a final walk
    std::string surface;  // link, pay, download or empty
    bool starve = false;
    bool check = false;
    std::vector<std::string> starve_hosts;  // the hosts the fire tails cut in this call
    std::vector<std::string> reasons;       // at most 3, in the order found
    bool backed = false;                    // the decision rests on something seen
    TrapLook look;
    std::string cloaked_as;              // hide path only: the name the host hides behind
    std::string category;                // hide path only: that name's category
    bool foresee = false;                // page-face path only
    std::vector<std::string> functions;  // page-face path only: what the page is built for
    std::string niche = "unknown";
    std::vector<std::string> intents;
    std::string page_stack_hint;
    std::string you_ip;
    std::string site_ip;
    std::string alone_line;      // set when the result checks, starves or is backed
    bool repel = false;          // the fire tails cut at least one host
    std::optional<TrapHit> hit;  // the page finding behind a "claim" or page-face check
    std::optional<WirePair> wire;
    std::optional<tissue::DecideVerdict> verdict;  // the moment decision's answer, when it gave one

    // The fields that are set only on some paths are left out while empty or false.
    Json to_json() const;
};

inline constexpr std::size_t PAGE_TEXT_SCAN = 12000;  // characters the off-browser look reads
inline constexpr std::size_t PAGE_TRACKERS_MAX = 8;   // page-named hosts cut per call
inline constexpr std::size_t TRAP_REASONS_MAX = 3;
inline constexpr std::size_t LOOK_FUNCTIONS_MAX = 8;
// How long a host stays starved because a page named it: page text is outside input, so what it
// makes Kiv cut does not last.
inline constexpr double PAGE_STARVE_SECONDS = 6 * 3600.0;

// The trap's collaborators; the defaults are the program's. Tests put fakes in.
struct TrapSources {
    std::function<Result<TrapLook>(const TrapBlock& block)> compose;
    std::function<trackers::BlockVerdict(std::string_view host)> list_check;  // empty: classify
    std::function<std::vector<std::string>(std::string_view host, std::string_view text)>
        page_trackers;
    std::function<std::optional<DeceptionHit>(std::string_view host, const PageSeen& page)>
        look_page;
    // The wall's page face, over the page's host, text, title and landing host.
    std::function<std::optional<sense::DeceptionHit>(std::string_view host, const PageSeen& page)>
        face;
    // Hosts that must never be starved (system, sign-in, login hosts).
    std::function<bool(std::string_view host)> never_block;
    // Cuts the hosts through the fire tails; with a lifetime, the cut lapses once it passes.
    std::function<std::vector<std::string>(const std::vector<std::string>& hosts,
                                           std::optional<double> lifetime_seconds)>
        starve;
    std::function<Result<bool>(std::string_view host, const TrapLook& look,
                               std::string_view decision, std::string_view ip)>
        train;
    std::function<std::string(std::string_view host)> last_dns_ip;
    std::function<WirePair(const PairAsk& ask)> pair;
    std::function<voice::SiteNiche(std::string_view host, std::string_view body,
                                   std::string_view title,
                                   const std::vector<std::string>& functions)>
        niche;
    std::function<bool()> stack_active;
    std::function<bool(std::string_view host)> safe;
    std::function<std::optional<tissue::DecideVerdict>(const tissue::TrapAsk& ask)> from_trap;
    std::function<void(std::string_view kind, std::string_view domain, std::string_view reason,
                       std::string_view rail)>
        record_signal;
    std::function<std::string()> look_depth;
};

// Built once; shared by every call.
const TrapSources& default_trap_sources();

// Trimmed, lower case, the host of a URL, no trailing dots, one leading "www." dropped.
std::string trap_host(std::string_view host);

// The person's look depth: "full" reads fetched page text too; anything else is "look".
std::string look_depth();

// A link in the page text that pulls the person out of the browser into a chat app or a hidden
// network (the first PAGE_TEXT_SCAN characters are read).
bool off_browser_link(std::string_view text);

// The decision for one block. Failures of the quick look and the trap memory are the status;
// every other collaborator that fails counts as no signal.
Result<TrapResult> notice(const TrapBlock& block,
                          const TrapSources& sources = default_trap_sources());

// The deception card for a result that checks, shown when no page hit exists: its headline and
// line follow the act and the surface (a foreseen page's from what it is built for), followed by
// the result's "You're not alone." line.
sense::DeceptionHit trap_check_hit(std::string_view host, const TrapResult& result);

// Cuts the tracker hosts the page text loads (at most PAGE_TRACKERS_MAX, never the page's own
// host nor a host that must never be blocked) for PAGE_STARVE_SECONDS and gives the hosts cut.
std::vector<std::string> starve_hosts_from_back(
    std::string_view host, std::string_view text,
    const TrapSources& sources = default_trap_sources());

// The decision, or none when the quick look or the trap memory failed (logged at debug): for
// callers that go on without a trap.
std::optional<TrapResult> notice_or_none(const TrapBlock& block);

}  // namespace kiv::sense
