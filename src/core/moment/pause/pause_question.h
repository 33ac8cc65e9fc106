// The pause question the DNS server and the proxy ask for every host name they let through:
// should a Kiv Check pause this host now, and should the connection be held back meanwhile?
//
// Asked on the engine loop, so it never evaluates there: it answers from the verdict cache, or,
// for a name the cache does not know, hands the evaluation to the pool through `later` (with the
// Check off and without the trap, whose DNS names run on the pool after their answer) and says
// the name is being judged. The pool keeps the verdict for the name's next look-ups and calls
// `judged` with it, so the look-up that asked can wait for it; the pause opens after that, with
// its Check and any short link to follow. A failure answers (false, none, false).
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

// Called on the pool, once per job handed to `later`, with the name's cache key and the verdict
// the job kept for it ((false, none, false) when the evaluation failed), before any pause opens.
using PauseJudged = std::function<void(const std::string& key, const PauseVerdict& verdict)>;

// What the question answers on the loop.
struct PauseAnswer {
    PauseVerdict verdict;  // stands unless `judging`
    // The pool is judging the name: `posted` when this look-up handed it the job (whose
    // `judged` follows), else an earlier look-up's job is on its way.
    bool judging = false;
    bool posted = false;
    std::string key;  // the name's cache key while judging
};

// The jobs handed to `later` read `sources`, which must outlive them; `judged` may be empty.
PauseAnswer check_pause_hostname(
    std::string_view host, const PauseWork& later, PauseJudged judged = {},
    const PauseQuestionSources& sources = default_pause_question_sources());

}  // namespace kiv::moment
