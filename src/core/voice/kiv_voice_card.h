// The voice library's card wording: a scam-kit warning and its Ask proof, a moment card, a device
// card, a fog card (Kiv did not get the page), how far Kiv looked, the surface ask and the
// acknowledgements after a decision. Pure functions that never fail; any thread. "Lower case"
// and "trim" here are ASCII: the words compared are hosts, tags and vocabulary words.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/voice/kiv_voice_lines.h"

namespace kiv::voice {

// ---- Scam-kit warning ----

// What a scam-kit look found. The views are borrowed for the call.
struct KitFacts {
    std::string_view why;       // the kit's reason tags as one text
    std::string_view host;      // the page's host (the Ask proof names it; the warning does not)
    std::string_view link_out;  // the host the page sends to
    std::span<const std::string> wallets;  // wallet address texts found on the page
};

// One line that begins with SITE_NOT_TRUSTED.
std::string kit_warn_plain(const KitFacts& kit);

// The proof lines of an Ask card; the last line is always the "does not invent" line.
std::vector<std::string> ask_kiv_kit_proof(const KitFacts& kit);

// ---- Moment card ----

// One moment as the card words it. `band` is compared in lower case; empty reads quiet.
struct MomentCardFacts {
    std::string_view band = "quiet";
    std::string_view reason;       // the leading reason word
    std::string_view host;         // empty reads "this site"
    std::string_view script_line;  // when set, the line itself
    bool check = false;
    bool unwanted = false;
    bool require_ritual = false;
    bool stacked = false;
};

std::string moment_kicker(const MomentCardFacts& moment);
std::string moment_line(const MomentCardFacts& moment);
std::string moment_fact_line(const MomentCardFacts& moment);

// ---- Device card ----
// The decision word is compared exactly; empty and unknown words read as walk.

std::string device_kicker(std::string_view decision = "walk");
std::string device_line(std::string_view decision = "walk", std::string_view host = {},
                        bool known_call = false);
std::string device_fact_line(std::string_view decision = "walk", bool known_call = false);

// ---- Sensor lines ----

struct SensorTurnOff {
    bool drain = false;  // the tab was lagging the PC
    bool eaves = false;  // the site could listen in
};

std::string sensors_hidden_line();  // SENSORS_HARD_LINE
std::string sensors_address_line(const SensorTurnOff& why);

// ---- Fog card ----

// The sentence for an error word of the guarded fetch, compared exactly (case matters).
std::string fog_why_line(std::string_view error = {});
std::string fog_plain(std::string_view host = {}, std::string_view error = {});
// At most four fact lines. `reach_error` is the reach record's error word, if any.
std::vector<std::string> fog_facts(std::span<const std::string> signals = {},
                                   std::string_view reach_error = {});
std::string fog_next_line();  // FOG_NEXT_LINE

// ---- How far Kiv looked: name, public_page or could_not_see (empty reads name) ----

std::string reach_line(std::string_view depth = "name");
std::string feed_reach_line(std::string_view depth = "name");

// ---- A pause's ask and what Kiv says after the person decides ----

// One "Hang on." line for the surface (pay, money, download, ...) and the pause's reason.
std::string ask_surface_line(std::string_view surface = {}, std::string_view reason = {});

std::string after_keep_safe();
std::string after_this_was_me();
std::string after_trust();
std::string after_continue();

}  // namespace kiv::voice
