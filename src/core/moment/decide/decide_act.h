// Carrying a fused decision out (decide.h decides): keeps the moment's body record, starves
// hosts through the network guard and, for a check, opens a money pause and words it.
// Keeps no state and takes no lock of its own; runs on its caller's thread (the engine loop for
// a cloaked DNS name, the sense workers, the dashboard's threads). Opening a pause takes the
// pause store's lock; starving and surfacing are best effort and never fail the call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/score/body_record.h"
#include "core/moment/score/moment_score.h"
#include "core/tissue/decide.h"

namespace kiv::moment {

// What a Check carries into the pause it opens.
struct CheckPayload {
    std::string source;
    std::string domain;  // host of the pause
    std::string reason;  // kit_warn, redirect_land, sensor_stack, a joined fact list, ...
    PauseDetails details;
    std::string band = "full";
    std::optional<MomentSnapshot> moment;
    bool require_ritual = true;
    // Written over the same keys of the opened pause when set.
    std::optional<std::string> headline;
    std::optional<std::string> plain;
    std::optional<std::string> check_kind;
    std::optional<bool> blocked;
    std::optional<std::string> education_line;
    std::optional<std::string> brand;
    std::optional<std::vector<std::string>> ask_kiv_proof;
    std::optional<bool> pasted_link;
    std::optional<std::string> kicker;
    std::optional<std::string> hold_class;
    std::optional<std::string> action;
    std::optional<std::string> status;
    std::optional<std::string> cta_primary;
    std::optional<std::string> verdict;
    std::string why;                   // scam-kit why tags, when the details have none
    std::string link_out;              // the kit page's link-out host, when the details have none
    std::vector<std::string> wallets;  // the wallet addresses of the page facts
    std::vector<std::string> starve_hosts;  // starved once the pause is open
    std::string starve_category = "malware";
    bool surface = false;  // put the pause in the tray at once
};

struct DecideApply {
    std::string host;
    std::vector<std::string> starve_hosts;
    std::string source;
    CheckPayload check_payload;  // for a check; its empty source and domain take the act's
    bool surface = false;
};

// A decision carried out.
struct AppliedVerdict {
    tissue::DecideVerdict verdict;
    moment::BodyRecord body;  // as kept
    bool applied = true;
    std::optional<MoneyPause> hold;  // the pause a check opened, none when refused
};

// A tracker that hides behind another name.
struct HideAsk {
    std::string host;
    std::string target;  // the name it hides behind
    std::string category = "tracker";
    std::string kind = "cname_hide";  // a hide or junk fact word; anything else is cname_hide
    bool stack = false;
    bool safe = false;  // eased or cool-allowed
};

// The collaborators; the defaults are the program's, tests give fakes.
struct DecideSources {
    std::function<std::optional<MoneyPause>(const PauseRequest& request)> create_pause;
    // Writes the card keys over the stored pause; none when it is no longer pending.
    std::function<std::optional<MoneyPause>(std::string_view hold_id,
                                            const std::function<void(MoneyPause&)>& change)>
        amend_pause;
    std::function<std::vector<std::string>(const std::vector<std::string>& hosts,
                                           std::string_view category)>
        starve;
    std::function<void(const MoneyPause& hold)> surface;
    moment::BodySources* body = nullptr;  // none: the shared body sources
};

// Built once; shared by every call.
const DecideSources& default_decide_sources();

// Keeps the body record of the host with the decision on its limbs; the starve hosts (and, for
// starve, the host) are cut through the kept body whatever the decision. A check opens a pause.
AppliedVerdict apply(const tissue::DecideVerdict& verdict, const DecideApply& act,
                     const DecideSources& sources = default_decide_sources());

// A cloaked tracker: starves the host and the name it hides behind, unless the host is safe.
AppliedVerdict from_hide(const HideAsk& ask,
                         const DecideSources& sources = default_decide_sources());

// Opens the pause, words a scam-kit warning, then starves the payload's hosts and surfaces the
// pause as asked. None, with nothing starved or surfaced, when the store opens no pause.
std::optional<MoneyPause> emit_check(const CheckPayload& payload,
                                     const DecideSources& sources = default_decide_sources());

}  // namespace kiv::moment
