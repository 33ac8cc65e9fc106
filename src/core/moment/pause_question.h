// The pause question the DNS server and the proxy ask for every host name they let through:
// should a Kiv Check pause this host now, and should the connection be held back meanwhile?
//
// Asked on the engine loop, so it answers at once: a cached verdict, or the host evaluation's
// part that needs no fetch, with the Check off and without the trap (a DNS name's trap runs on
// the pool after its answer). Whatever may fetch (a remembered short link, the Check of a pause
// being opened) goes to the pool through `later`, and the pause opens when that work is done;
// meanwhile the answer fails open. A failure answers (false, none, false).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/moment/hold_engine.h"
#include "core/moment/host_evaluation.h"
#include "core/moment/money_pause.h"

namespace kiv::moment {

// Runs a job off the engine loop; a full queue drops it (and counts the drop).
using PauseWork = std::function<void(std::function<void()> job)>;

// Who the question asks; the defaults are the program's, tests give fakes.
struct PauseQuestionSources {
    std::function<std::string()> quiet_mode;
    // The evaluation's part that needs no fetch, with the Check off.
    std::function<Result<PureEvaluation>(std::string_view host, std::string_view mode)> evaluate;
    // The rest, on the pool: it may fetch.
    std::function<Result<MomentSnapshot>(const FetchStep& step)> finish;
    // On the pool: the Check and the opening.
    std::function<std::optional<MoneyPause>(const MomentSnapshot& snapshot,
                                            std::string_view source)>
        open_pause;
};

// Built once; shared by every call.
const PauseQuestionSources& default_pause_question_sources();

// The jobs handed to `later` read `sources`, which must outlive them.
PauseVerdict check_pause_hostname(
    std::string_view host, const PauseWork& later,
    const PauseQuestionSources& sources = default_pause_question_sources());

}  // namespace kiv::moment
