// One thread of its own for a route's slow job whose caller waits for the answer (composing a
// bank note may wait seconds on a name look-up and the transparency log), so the work never runs
// on the API's handler threads and asks never pile up: jobs run one at a time, at most
// `capacity` wait, and a job asked for while the lane is full is refused at once. The thread
// starts with the first job and is joined, after the running and waiting jobs, when the lane
// goes. submit() from any thread; a job must not throw.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "common/json.h"

namespace kiv::dashboard {

class AnswerLane {
public:
    AnswerLane(const char* thread_name, std::size_t capacity);
    ~AnswerLane();
    AnswerLane(const AnswerLane&) = delete;
    AnswerLane& operator=(const AnswerLane&) = delete;

    // The job's answer to come; none when the lane is full.
    std::optional<std::future<Json>> submit(std::function<Json()> job);
    // Jobs refused because the lane was full.
    std::uint64_t refused() const;

private:
    void run();

    const char* thread_name_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Json()>> waiting_;  // guarded by mutex_
    bool ending_ = false;                             // guarded by mutex_
    std::uint64_t refused_ = 0;                       // guarded by mutex_
    std::thread thread_;                              // started by the first submit
};

}  // namespace kiv::dashboard
