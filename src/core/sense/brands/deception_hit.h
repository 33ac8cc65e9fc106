// One finding about a host name, a page or a copied text (the site guard's, the name and page
// looks', the wall's): what kind of deception it is, its signal code, how strong it stands and
// the two sentences a card or alert shows. A plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/sense/links/link_route.h"

namespace kiv::sense {

struct DeceptionHit {
    // ip_literal, punycode, lookalike, clone, email_site, shortener, deception, fresh or
    // email_scam
    std::string kind;
    std::string brand;     // display name of the imitated brand, or empty
    std::string domain;    // the host the hit is about, in the site guard's form
    std::string signal;    // W1 to W8
    std::string strength;  // strong, medium or weak; empty on hits that carry none
    std::string headline;
    std::string plain;
    // Deception hits only: the host seen behind the page, and whether the page hid it.
    std::optional<std::string> who;
    std::optional<bool> glass;
    // Lookalike and clone hits of the name look: listed, this_pc, kit or claim; the brand or
    // site imitated; whether the name look stands behind it.
    std::string clone_kind;
    std::string original;
    std::optional<bool> backed;
    bool pasted_host = false;  // came from a bare host name in copied text
    // Came through a copied short link: its expansion and its start host.
    std::optional<FollowedShortLink> short_link;
    std::string via;
    // Page-face and trap-card hits: the why tags joined by commas and the surface (link, pay,
    // download); on a foreseen page, what it is built for and its site niche; the address pair.
    std::string why;
    std::string surface;
    bool foresee = false;
    std::vector<std::string> functions;
    std::string niche;
    std::string page_stack_hint;
    std::vector<std::string> intents;
    std::string you_ip;
    std::string site_ip;

    // Keys that carry nothing (no strength, no clone fields, no short link, no page fields) are
    // left out.
    Json to_json() const;
    // The name and page looks' own form: their ten keys always, in their order, `backed` false
    // when unset.
    Json look_json() const;
};

}  // namespace kiv::sense
