// The scam look: one look at a host or page for the face of a scam kit. It builds the page
// facts, folds in the page wall's hit and the domain-age and review facts, seals a decision and,
// when that is not yet a warning and the look budget allows, opens the public page once through
// the guarded fetch, judges the page and up to 4 of its out-links, and packs the answer. A
// warning becomes a kit Check: a pause that blocks the host, opened through the decision fusion.
//
// Any thread but the engine loop: a look may fetch (up to the guarded fetch's own limits) and
// ask the registration-data service. It keeps no state of its own beyond the face seal's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/moment/decide/decide_act.h"
#include "core/moment/face/page_facts.h"
#include "core/moment/face/page_rules.h"
#include "core/moment/pause/money_pause.h"

namespace kiv::moment::scam_look {

// What one look found.
struct ScamLookResult {
    page_face::Facts facts;  // the facts the decision was made on
    page_face::Decision decision;
    bool warn = false;       // the decision's action is warn
    bool block = false;      // a warn that blocks
    bool tell = false;       // a warn that tells
    std::string block_host;  // on a blocking warn: the land, else the out-link, else the host
    std::string line;        // the decision's line; WARN_LINE on a warn without one
    std::string why;         // the page wall's why tags when it hit, else the decision's why
    std::string link_out;    // the out-link host whose warning routed the page
    std::string html;        // the page text judged, given or fetched
    std::string layout_hash;
};

struct LookAsk {
    std::string_view host;     // may be empty when an address is given
    std::string_view address;  // the page address, or the copied text of the moment
    std::string_view source = "dns";
    std::string_view html;  // a page the caller already fetched: the look then never fetches
    bool fetch = true;
    bool short_hide = false;
    bool remote_tool = false;
    bool authenticode_mismatch = false;
    std::optional<bool> extras_live;  // whether the domain-age look may ask; else `fetch`
};

ScamLookResult look(const LookAsk& ask);

// The moment intake's look; none when there is neither host nor address.
std::optional<ScamLookResult> look(std::string_view host, std::string_view address,
                                   std::string_view source, bool fetch);

// The kit Check of a result: "redirect_land" for a warning that lands elsewhere, else
// "kit_warn", the block host starved as malware once the pause is open.
CheckPayload build_kit_check_payload(const ScamLookResult& result, std::string_view source);

// The pause a warning opens, marked `check_kind` "kit" and blocked; none for any other action
// and when the fusion opens none. A clipboard look puts the pause in the tray at once.
std::optional<MoneyPause> apply_know(const ScamLookResult& result, std::string_view source);

}  // namespace kiv::moment::scam_look
