/*
 * Turns a host evaluation into a quick verdict and leaves slow work to `later`. A cached answer
 * wins; otherwise the evaluation gives either a snapshot, answered at once, or a fetch step,
 * finished in a posted job that replaces the cached verdict. In both cases the pause itself is
 * opened inside a job.
 */
#include "core/moment/pause_question.h"

#include <utility>

#include "common/logging.h"
#include "core/engine/body_record.h"
#include "core/moment/pause_fast.h"

namespace kiv::moment {
namespace {

auto log() { return kiv::log::get("pause_question"); }

constexpr std::string_view SOURCE = "pause_check";

// A block counts only together with a pause: a hit with should_block set but should_pause unset
// gives (false, reason, false).
PauseVerdict verdict_of(const MomentSnapshot& snapshot) {
    if (!snapshot.hit) return {};
    if (snapshot.should_pause.value_or(false))
        return {true, snapshot.reason, snapshot.should_block.value_or(false)};
    return {false, snapshot.reason, false};
}

// On the pool: opens the pause when the snapshot asks for one.
void open_when_asked(const MomentSnapshot& snapshot, const PauseQuestionSources& sources) {
    if (!snapshot.hit || !snapshot.should_pause.value_or(false)) return;
    sources.open_pause(snapshot, SOURCE);
}

// The default sources with only the body sources swapped for the trapless ones, so the loop's
// evaluation runs no trap.
const HostEvaluationSources& loop_evaluation_sources() {
    static const HostEvaluationSources sources = [] {
        HostEvaluationSources loop = default_host_evaluation_sources();
        loop.body = &core::trapless_body_sources();
        return loop;
    }();
    return sources;
}

}  // namespace

const PauseQuestionSources& default_pause_question_sources() {
    static const PauseQuestionSources sources{
        .quiet_mode = get_quiet_mode,
        .evaluate =
            [](std::string_view host, std::string_view mode) {
                return evaluate_pure(host, mode, false, loop_evaluation_sources());
            },
        .finish = [](const FetchStep& step) { return finish_with_fetch(step); },
        .open_pause =
            [](const MomentSnapshot& snapshot, std::string_view source) {
                return maybe_create_from_evaluation(snapshot, source);
            },
    };
    return sources;
}

PauseVerdict check_pause_hostname(std::string_view host, const PauseWork& later,
                                  const PauseQuestionSources& sources) {
    const pause_fast::CachedAnswer cached = pause_fast::peek(host);
    if (cached.used) return cached.verdict.value_or(PauseVerdict{});

    const Result<PureEvaluation> pure = sources.evaluate(host, sources.quiet_mode());
    // A failure is not remembered, so the next question for this host evaluates again.
    if (!pure.ok()) {
        log()->warn("The pause question for {} failed: {}", host, pure.status.text());
        return {};
    }
    // The quiet verdict must be stored before the job is posted; stored after, it could overwrite
    // the verdict of a job that had already finished.
    if (pure.value.fetch) {
        // Quiet until the fetching part answers; meanwhile repeats of the name are not posted
        // again.
        pause_fast::remember(host, {});
        // The step and the name are copied because `host` is only a view and may be gone when the
        // job runs.
        later([step = *pure.value.fetch, name = std::string(host), &sources] {
            const Result<MomentSnapshot> finished = sources.finish(step);
            if (!finished.ok()) {
                log()->warn("The pause question for {} failed: {}", name, finished.status.text());
                return;
            }
            pause_fast::remember(name, verdict_of(finished.value));
            open_when_asked(finished.value, sources);
        });
        return {};
    }

    // Relies on the evaluation carrying a snapshot whenever it carries no fetch step.
    const MomentSnapshot& snapshot = *pure.value.snapshot;
    const PauseVerdict verdict = verdict_of(snapshot);
    pause_fast::remember(host, verdict);
    if (verdict.paused) {
        later([snapshot, &sources] { open_when_asked(snapshot, sources); });
    }
    return verdict;
}

}  // namespace kiv::moment
