// Host evaluation: turns one host name into the MomentSnapshot that says whether this moment
// should pause, whisper or go on. It reads the host's body record and trap, matches the money
// lists and the deception checks, follows a remembered short link to its landing host, records
// the risk events in the Moment Score, may fold in a Kiv Check, passes the hold gates, asks the
// decision fusion for a last word and counts a repeated pause script. It opens no pause.
//
// Two steps, so that the pause question on the engine loop never waits on the network:
// `evaluate_pure` touches only in-memory tables, the body look and the Moment Score, and hands
// back a FetchStep when the rest needs a fetch (a remembered short link to follow, or the
// Check); `finish_with_fetch` does that rest and blocks while it fetches (a worker, never the
// engine loop). `evaluate_hostname` runs both, for callers off the loop. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/check/kiv_check.h"
#include "core/moment/decide/money_gates.h"
#include "core/moment/score/body_record.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/links/link_route.h"
#include "core/sense/links/short_memory.h"
#include "core/sense/trap/trap.h"
#include "core/tissue/decide.h"
#include "core/trackers/dns/dns_look.h"
#include "core/trackers/verdict/comfort.h"

namespace kiv::moment {

// Who the evaluation asks; the defaults are the program's, tests give fakes.
struct HostEvaluationSources {
    std::function<trackers::dns_look::DnsLook(std::string_view host)> dns_glance =
        trackers::dns_look::peek;
    moment::BodySources* body = nullptr;  // none: the shared body sources
    std::function<DeceptionMatch(std::string_view host)> match_deception = moment::match_deception;
    std::function<std::string(std::string_view host)> latest_short_link =
        sense::short_memory::latest_for_host;
    // Blocks while it fetches.
    std::function<sense::FollowedShortLink(std::string_view link)> follow_short_link =
        sense::follow_short_link;
    // Blocks while it fetches.
    std::function<std::optional<check::CheckCard>(std::string_view host,
                                                  const check::CheckRequest& request)>
        check = check::check;
    std::function<bool(std::string_view host)> host_eased = trackers::is_host_eased;
    std::function<tissue::DecideVerdict(const tissue::DecideAsk& ask)> decide = tissue::resolve;
};

// Built once; shared by every call.
const HostEvaluationSources& default_host_evaluation_sources();

// What the first steps found about the host, handed on to the step that fetches.
struct HostFacts {
    std::string host;    // as passed in: the matchers, the score and the Check read this form
    std::string normal;  // lower case, trimmed, no trailing dots: every other step reads this
    std::string mode;    // the quiet mode word
    bool check_legit = true;
    moment::BodyRecord body;  // the body look of the host, from its last DNS answer
    sense::TrapResult trap;   // the body look's trap decision; a walk when it gave none
    bool trap_spike = false;  // the trap says check or starve, and stands on something seen
    DeceptionMatch deception;
};

// The part of an evaluation that may fetch, with what the pure part found.
struct FetchStep {
    enum class Kind {
        follow_short_link,  // the host is a shortener and a short link for it was copied
        check,              // the moment is a hit and the caller asked for the Check
    };
    Kind kind = Kind::check;
    HostFacts facts;
    std::string link;         // follow_short_link: the remembered short link
    std::string reason;       // check: the reason the moment was scored for
    MomentSnapshot snapshot;  // check: the scored moment before the Check
};

// Exactly one of the two is set.
struct PureEvaluation {
    std::optional<MomentSnapshot> snapshot;  // the answer, when no fetch is needed
    std::optional<FetchStep> fetch;          // else the part left to run off the loop
};

// The steps that need no fetch. A failure of the glance, the body look, the matchers, the
// Moment Score or the gates is the status.
Result<PureEvaluation> evaluate_pure(
    std::string_view host, std::string_view mode = "soft", bool check_legit = true,
    const HostEvaluationSources& sources = default_host_evaluation_sources());

// The rest of an evaluation: follows the short link (a failure reads as a link that hides its
// land) or runs the Check (a failure leaves `legit` empty), then the gates, the fusion and the
// script repeat. Blocks while it fetches.
Result<MomentSnapshot> finish_with_fetch(
    const FetchStep& step,
    const HostEvaluationSources& sources = default_host_evaluation_sources());

// The whole evaluation of a host. A landing host found through a short link is evaluated in its
// place with the same mode and Check flag. Records risk events in the Moment Score; writes
// nothing else. Blocks while it fetches.
Result<MomentSnapshot> evaluate_hostname(
    std::string_view host, std::string_view mode = "soft", bool check_legit = true,
    const HostEvaluationSources& sources = default_host_evaluation_sources());

}  // namespace kiv::moment
