// The quick look: the trap's first glance at a host, as the trap enriches it and the body record
// reads it. A plain record; any thread.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace kiv::sense {

// The first ten fields are always served; the others only when set. The resolved route of a
// hidden link joins as `route` when the link route is built.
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
    std::string niche;       // the host's site niche, when not "unknown"
    std::vector<std::string> intents;
    // Added by the trap.
    std::string functions;  // the page functions, joined by commas, at most 8
    std::string page_stack_hint;

    Json to_json() const;
};

}  // namespace kiv::sense
