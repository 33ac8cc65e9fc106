// The kit extraction: what is known of one host (its name, an optional page address, page text
// or recognised screen text, and flags the caller already knows) assembled into the `Facts` the
// page-face rules judge, and a scam-face hit of the page wall folded into them. Any thread; it
// opens nothing itself. It reads the layout memory, the trusted tails, the go-on allowances and
// the list verdict the engine binds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/moment/face/page_facts.h"
#include "core/sense/brands/deception_hit.h"

namespace kiv::moment::page_face {

// One assembly's inputs; every flag defaults to false.
struct HotAsk {
    std::string_view host;
    std::string_view address;
    std::string_view source = "dns";
    bool ease = false;
    bool quiet_malware = false;
    bool quiet_tracker = false;
    std::string_view html;  // read up to PAGE_BYTES_MAX bytes
    bool get_failed = false;
    std::optional<std::string_view> ocr_text;
    bool tls_name_mismatch = false;
    bool authenticode_mismatch = false;
    bool remote_tool = false;
    bool short_hide = false;
    bool cname_cloak = false;
    // Ask the bound lists whether the host is a listed attack host (identity.hunt_log).
    bool ask_lists = true;
};

Facts hot_facts(const HotAsk& ask);

// Punycode, IP literal and lookalike from the site guard; a game-kit host from the optional
// host-knowledge package; the rest false.
Identity identity_from_host(std::string_view host);

Representation representation_from_html(std::string_view html, bool get_failed = false);
Representation representation_from_ocr(std::string_view text);

// The facts with the page wall's hit folded in; unchanged without a hit or when it names
// neither a why (nor a signal) nor a function.
Facts merge_face(Facts facts, const sense::DeceptionHit* hit);

// The running lists hold the host as malware, miner, threat or attack; false while none is bound
// and on any failure.
bool list_phish_host(std::string_view host);

}  // namespace kiv::moment::page_face
