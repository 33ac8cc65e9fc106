// The quick look: the trap's first glance at a host. It says how the person got here, what the
// place asks of them, why the place itself is odd, where a link really lands, and whether the
// trap memory has seen this address or this shape before. The trap enriches the look and the
// body record reads it.
//
// `compose` keeps no state and may run on any thread but the engine loop: it asks the trap
// memory (SQLite) and, for a hidden link copied or opened in a tab, follows the link through the
// guarded fetch, which blocks for up to 20 s.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/sense/brands/clone_look.h"
#include "core/sense/links/link_routes.h"
#include "core/voice/site_niche.h"

namespace kiv::sense {

struct TrapBlock;
struct TrapShape;
struct ShapesWatched;

// The first ten fields are always served; the others only when set.
struct TrapLook {
    std::string source = "visit";  // where the host was met
    std::string host;              // trimmed, lower case, no trailing dot, no leading "www."
    std::string how;               // clipboard, tab, dns, shortener, deep_hops, process or empty
    std::string ask;               // program, pay, download, off_chrome or empty
    std::string audience;          // the brand or site the place poses as
    std::string why_place;         // lookalike, clone, punycode, ip_literal, fresh or empty
    std::string why_link;          // "land:" and the landing host, or the route's own word
    std::string hide;              // set by the trap: "shape:" or "cname:" and a name
    std::string error;
    std::string status;      // could_not_see, ip_seen, shape_seen or empty
    bool forgotten = false;  // familiar to the person or forgotten by the trap memory
    bool learned = false;    // familiar to the person
    // The resolved route of a hidden link. Kept for the trap and not served: the route record
    // has no stored form of its own.
    std::optional<RouteLook> route;
    std::string niche;  // the host's site niche, when not "unknown"
    std::vector<std::string> intents;
    // Added by the trap.
    std::string functions;  // the page functions, joined by commas, at most 8
    std::string page_stack_hint;

    Json to_json() const;
};

// The look's collaborators; the defaults are the program's. Only the trap memory can fail.
struct QuickLookSources {
    std::function<bool(std::string_view host)> is_familiar;
    std::function<Result<bool>(std::string_view host)> is_forgotten;
    std::function<std::optional<DeceptionHit>(std::string_view host)> look_name;
    std::function<bool(std::string_view host)> punycode;
    std::function<bool(std::string_view host)> ip_literal;
    std::function<bool(std::string_view host)> fresh_host;
    std::function<bool(std::string_view host)> safe_tail;
    std::function<RouteLook(std::string_view link)> resolve;
    std::function<Result<bool>(std::string_view host, std::string_view ip)> recall_ip;
    std::function<Result<bool>(const TrapShape& probe)> recall_shape;
    std::function<Result<ShapesWatched>(int limit)> shapes_watching;
    std::function<voice::SiteNiche(std::string_view host)> niche;
};

// Built once; shared by every call.
const QuickLookSources& default_quick_look_sources();

// The look at one block. A failure of the trap memory is the status; the familiar question, the
// niche and the clone watch count as nothing when they fail.
Result<TrapLook> compose(const TrapBlock& block,
                         const QuickLookSources& sources = default_quick_look_sources());

// A host label that is "clone", ends with "-clone" or begins with "clone-".
bool has_clone_label(std::string_view host);

}  // namespace kiv::sense
