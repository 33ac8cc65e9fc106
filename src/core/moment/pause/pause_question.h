// The pause question the DNS server and the proxy ask for every host name they let through:
// should a Kiv Check pause this host now, and should the connection be held back meanwhile?
//
// Asked on the engine loop, so it answers at once: from the verdict cache, or, for a name the
// cache does not know, (false, none, false) while the pool evaluates it through `later` (with
// the Check off and without the trap, whose DNS names run on the pool after their answer). The
// pool's verdict answers the name's next look-ups (the proxy's CONNECT follows the DNS answer),
// and the pause opens when that work is done, with its Check and any short link to follow. A
// failure answers (false, none, false).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/moment/decide/host_evaluation.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/money_pause.h"

namespace kiv::moment {

// Runs a job off the engine loop; false when a full queue dropped it (and counted the drop).
using PauseWork = std::function<bool(std::function<void()> job)>;

// Who the question asks; the defaults are the program's, tests give fakes.
struct PauseQuestionSources {
    std::function<std::string()> quiet_mode;
    // On the pool: the evaluation's part that needs no fetch, with the Check off.
    std::function<Result<PureEvaluation>(std::string_view host, std::string_view mode)> evaluate;
    // On the pool: the rest, when the evaluation asks for it; it may fetch.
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
