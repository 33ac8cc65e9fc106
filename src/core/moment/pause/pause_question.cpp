#include "core/moment/pause/pause_question.h"

#include <utility>

#include "common/hook.h"
#include "common/logging.h"
#include "core/moment/pause/pause_fast.h"
#include "core/moment/score/body_record.h"

namespace kiv::moment {
namespace {

auto log() { return kiv::log::get("pause_question"); }

constexpr std::string_view SOURCE = "pause_check";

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

// A DNS name's trap runs on the pool after its answer (the trap queue), so the evaluation reads
// no trap of its own.
const HostEvaluationSources& evaluation_sources() {
    static const HostEvaluationSources sources = [] {
        HostEvaluationSources without_trap = default_host_evaluation_sources();
        without_trap.body = &moment::trapless_body_sources();
        return without_trap;
    }();
    return sources;
}

// On the pool: the evaluation and the short link it may follow; none when either failed.
std::optional<MomentSnapshot> evaluate_on_pool(const std::string& host,
                                               const PauseQuestionSources& sources) {
    const Result<PureEvaluation> pure = sources.evaluate(host, sources.quiet_mode());
    if (!pure.ok()) {
        log()->warn("The pause question for {} failed: {}", host, pure.status.text());
        return std::nullopt;
    }
    if (!pure.value.fetch) return *pure.value.snapshot;
    Result<MomentSnapshot> finished = sources.finish(*pure.value.fetch);
    if (!finished.ok()) {
        log()->warn("The pause question for {} failed: {}", host, finished.status.text());
        return std::nullopt;
    }
    return std::move(finished.value);
}

// On the pool: the verdict it leaves for the next look-up of the name, handed at once to the
// look-ups waiting for it, and then the pause it may open (whose Check may fetch a page).
void answer_on_pool(const std::string& host, const std::string& key,
                    const PauseQuestionSources& sources, const PauseJudged& judged) {
    const std::optional<MomentSnapshot> snapshot = hook::attempt(
        {"pause_question", "evaluation", host}, [&] { return evaluate_on_pool(host, sources); });
    const PauseVerdict verdict = snapshot ? verdict_of(*snapshot) : PauseVerdict{};
    if (snapshot) pause_fast::remember(host, verdict);
    if (judged)
        hook::attempt({"pause_question", "handing the verdict", host},
                      [&] { judged(key, verdict); });
    if (snapshot) open_when_asked(*snapshot, sources);
}

}  // namespace

const PauseQuestionSources& default_pause_question_sources() {
    static const PauseQuestionSources sources{
        .quiet_mode = get_quiet_mode,
        .evaluate =
            [](std::string_view host, std::string_view mode) {
                return evaluate_pure(host, mode, false, evaluation_sources());
            },
        .finish =
            [](const FetchStep& step) { return finish_with_fetch(step, evaluation_sources()); },
        .open_pause =
            [](const MomentSnapshot& snapshot, std::string_view source) {
                return maybe_create_from_evaluation(snapshot, source);
            },
    };
    return sources;
}

PauseAnswer check_pause_hostname(std::string_view host, const PauseWork& later, PauseJudged judged,
                                 const PauseQuestionSources& sources) {
    // A name the cache does not know is evaluated on the pool: the evaluation costs tens of
    // microseconds, many times a forwarded answer. Meanwhile its repeats read the judging mark
    // the look-up kept instead of posting again (kept before the job is posted, so the job's own
    // verdict always comes after it); a job the full hand-off dropped is answered at once and
    // asked again next time.
    const pause_fast::CachedAnswer cached = pause_fast::peek_or_hold(host);
    if (cached.used) return {.verdict = cached.verdict.value_or(PauseVerdict{})};
    std::string key = pause_fast::cache_key(host);
    if (cached.judging) return {.judging = true, .key = std::move(key)};
    if (!later([name = std::string(host), key, judged = std::move(judged), &sources] {
            answer_on_pool(name, key, sources, judged);
        })) {
        pause_fast::forget(host);
        return {};
    }
    return {.judging = true, .posted = true, .key = std::move(key)};
}

}  // namespace kiv::moment
