// The words of a pause: from the moment's reason, its host and the link trail of the pause
// details, one script with the card's headline, plain line, script word and what to do now.
// Reads the Moment Score's chain and the person's trusted money hosts; changes nothing. Any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::moment {

struct PauseScript {
    std::string headline;
    std::string plain;
    // decoy_from_legit, redirect_escape, kit_warn, chain_walkthrough, sensor_drain,
    // sensor_eavesdrop, sensor_stack, short_hide, shortener_cloaked, deception_link,
    // shortener_rush, remote_rush, gift_card_rush, crypto_rush, wire_rush, pay_app_rush,
    // phone_land, download_rush or generic_rush
    std::string script_id;
    std::string education_line;
    std::string route_line;  // decoy-trail scripts only: how to reach the real site
    std::string limit_line;  // decoy-trail scripts only: how far the look reached
};

// The hosts of a followed link that the pause details carry; empty when unknown.
struct PauseTrail {
    std::string start_host;  // where the link started; the pause's domain when empty
    std::string open_redirect_land;
    std::string land;
    std::string link_out;
};

// A decoy or escape on the trail words the pause first. Otherwise the first rule that fits
// picks the script: reason words are found anywhere in the reason, host words only as whole
// labels or dash-separated words of the domain, so "otherwise-shop.com" is no wire host.
PauseScript panic_script(std::string_view reason = {}, std::string_view domain = {},
                         const PauseTrail& trail = {});

}  // namespace kiv::moment
