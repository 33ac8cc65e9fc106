// The page-face engine's facts: what one host, page or copied link shows, as plain value records,
// and the pure tests the rule order reads them through. The records are values: a changed record
// is a new copy, so they may be shared between threads. The tests keep no state and may run on
// any thread; the softness tests read the trust switch and the learned trusted hosts at the
// moment of the call.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/sense/site/domain_look.h"
#include "core/sense/site/reviews_look.h"

namespace kiv::moment::page_face {

// What the host name itself says.
struct Identity {
    bool punycode = false;   // an "xn--" label, non-ASCII, or mixed scripts (never a trusted tail)
    bool ip_url = false;     // an IP address literal
    bool lookalike = false;  // imitates a known brand or a site this PC uses
    std::string lookalike_brand;
    bool hunt_log = false;               // block-listed as malware, miner, threat or attack
    bool tls_name_mismatch = false;      // set only by a caller that tested the certificate
    bool authenticode_mismatch = false;  // set only by a caller that tested the download
    bool game_kit = false;               // a game-cheat kit site
};

// What the page looks like.
struct Representation {
    bool password_form = false;  // a password input or field, or sign-in words on screen
    bool countdown = false;      // countdown or rush words
    bool sale_clock = false;     // sale-clock words
    std::string layout_hash;     // 32 lower-case hex characters; empty when no page text was seen
    bool layout_hash_known_kit = false;
    bool packed_kit = false;   // packed script, or a scam-face hit names a packed page
    bool hard_face = false;    // the page-scam detector found a scam face
    bool visual_soft = false;  // a thin page, or generated, stock or placeholder pictures
    bool get_failed = false;   // a fetch of the public page was tried and did not return it
    bool get_seen = false;     // a page was seen or its fetch was tried
    bool ocr_empty = false;    // screen text recognition ran and found nothing
    bool ocr_seen = false;     // screen text recognition ran
};

// How the person got here.
struct Routing {
    std::string open_redirect_land;  // where a redirect parameter or warning out-link leads
    std::string dest_query;          // the same landing host, as found in the query
    bool cname_cloak = false;        // set by the caller
    bool remote_tool = false;        // a remote-access tool is live; set by the caller
    bool short_hide = false;         // a short link or a hidden route leads here
};

// What the page wants from the person. `resource` is also set whenever any other field is.
struct Take {
    bool money = false;
    bool download = false;
    bool password = false;
    bool resource = false;
};

struct Deadline {
    bool urgent = false;      // rush or countdown words, an expires-in phrase included
    bool expires_in = false;  // an expires-in phrase
};

// Filled by the domain-age and review looks, whose records these are.
using NameDate = sense::NameDate;
using Reviews = sense::Reviews;

// Everything known of one host or page.
struct Facts {
    std::string host;            // lower case, no scheme, brackets, end dot or leading www label
    std::string url;             // the page address looked at, as the caller gave it
    std::string final_url;       // where the look ended
    std::string source = "dns";  // dns, clipboard, app, camera, or the intake's event source
    std::string how;             // how the facts were gathered
    std::string category;        // "shop_soft" for a trusted or soft shopping host, else empty
    bool ease = false;           // the person eased the host
    bool session_go_on = false;  // an unexpired go-on or cool allowance
    bool quiet_malware = false;  // the caller's block verdict is malware
    bool quiet_tracker = false;  // the caller's block verdict is tracker
    bool safe_tail = false;      // under a trusted brand tail
    bool unseen = false;         // neither a trusted tail nor a lookalike
    bool two_channels = false;   // two channels were lit when built, or a hit forced it
    bool html_given = false;
    bool power_miner = false;             // browser-miner markers in the page text
    std::string layout_hash;              // copied from the representation
    std::vector<std::string> link_hosts;  // up to 4 outbound hosts
    std::vector<std::string> wallets;     // up to 4 crypto wallet addresses
    Identity identity;
    Representation representation;
    Routing routing;
    Take take;
    Deadline deadline;
    NameDate name_date;
    Reviews reviews;
};

// Large discount marketplaces, whose pages are busy with sale clocks and buy buttons and would
// otherwise look rushed: the three best known, AliExpress also under the domain of the store it
// runs apart for Russia.
inline constexpr std::array<std::string_view, 4> SHOP_SOFT_TAILS = {
    "temu.com",
    "shein.com",
    "aliexpress.com",
    "aliexpress.ru",
};

inline constexpr std::string_view SHOP_SOFT_CATEGORY = "shop_soft";

// A trusted brand tail, a learned trusted money host, or a host under SHOP_SOFT_TAILS. False with
// the trust switch on, and for an empty host.
bool shop_soft(std::string_view host);

// The facts describe a trusted or soft shopping site. False with the trust switch on.
bool soft_tissue(const Facts& facts);

bool take_any(const Take& take);

// The name alone is suspect: punycode, an IP literal, a lookalike, block-listed, a mismatched
// certificate or signature, or a game-cheat kit.
bool identity_hard(const Identity& identity);

// The three channels a page can show trouble on; two lit at once make a stack.
bool identity_channel(const Identity& identity);
bool repr_channel(const Representation& representation, bool deadline_lit);
bool routing_channel(const Routing& routing);

// Rush or expires-in words, on a site that is not soft tissue (shops rush everyone).
bool deadline_lit(const Facts& facts);

// The landing host of the routing: trimmed, lower case, no end dots; empty when none.
std::string landing_host(const Routing& routing);

}  // namespace kiv::moment::page_face
