// The Checks the dashboard runs on demand, each on a thread of its own so none holds the API's
// workers: at most one per host (a second ask for a host joins the running Check), a deadline
// after which the ask gives up while the Check runs on to its own end, and a bound on how many
// run at once, overrunning ones included, beyond which a new ask is refused at once. Any
// thread; a job must not throw.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/check/kiv_check.h"

namespace kiv::dashboard {

struct CheckRunAnswer {
    std::optional<check::CheckCard> card;
    bool timed_out = false;  // the deadline passed first
    bool refused = false;    // too many Checks were running
};

class CheckRuns {
public:
    using Job = std::function<std::optional<check::CheckCard>()>;

    explicit CheckRuns(std::size_t max_running);

    CheckRunAnswer run(const std::string& host, Job job, std::chrono::milliseconds deadline);

    std::size_t running() const;
    // Asks that joined a Check already running for their host, asks whose deadline passed
    // while their Check went on, and asks refused as too many.
    std::uint64_t joined() const;
    std::uint64_t overran() const;
    std::uint64_t refused() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;  // shared with the running threads, which outlive no ask
};

}  // namespace kiv::dashboard
