// The trap decision for a host that passes a sensing point, as the body record asks for it.
// Any thread.
// Not built yet: the trap decision, brought by the sense subsystem.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/sense/link_routes.h"
#include "core/sense/quick_look.h"

namespace kiv::sense {

// What a caller knows of the host; every field but `host` may stay empty. A guarded fetch
// result joins as `fetch` when the trap that reads it is built.
struct TrapBlock {
    std::string host;  // required for any decision
    std::string url;   // the full link, when there is one
    // visit, dns, check, process, clipboard, tab, shortener, ... With "process" the host is a
    // program's label ("x.exe"): it is never resolved or fetched.
    std::string source = "visit";
    std::string dns_wire;            // the raw DNS answer for the host (bytes)
    std::string ip;                  // the site's address as seen
    std::string you_ip;              // this PC's address (also called client_ip)
    std::string body;                // page text the caller already has
    std::string title;               // page title the caller already has
    std::string final_host;          // the host where the page landed
    std::string process_name;        // the program's file name, for a program that started
    std::optional<RouteLook> route;  // the caller's own resolved route of the link
    std::vector<std::string> hops;   // the redirect hops the caller saw
};

// The decision for one host. The page's hit, the address pair and the moment decision's full
// answer join as `hit`, `wire` and `verdict` when the records they hold are built.
struct TrapResult {
    std::string decision = "walk";  // walk, check, starve or could_not_see
    std::string act;                // what tipped the decision; empty for a final walk
    std::string surface;            // link, pay, download or empty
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
    std::string alone_line;  // set when the result checks, starves or is backed
    bool repel = false;      // the fire tails cut at least one host

    // The fields that are set only on some paths are left out while empty or false.
    Json to_json() const;
};

// Until the trap is built, none: nothing was decided.
std::optional<TrapResult> notice(const TrapBlock& block);

}  // namespace kiv::sense
