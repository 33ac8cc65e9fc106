// One thread of its own for a route's slow job (one that may block for many seconds), so it
// holds none of the API's workers. Jobs run one at a time; a job asked for while one runs waits
// in the single waiting place, replacing any job already there, so a flood of asks runs at most
// two. The thread starts with the first job and is joined, after the running and waiting jobs,
// when the lane goes. post() from any thread; a job must not throw.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kiv::dashboard {

class SlowLane {
public:
    explicit SlowLane(const char* thread_name);
    ~SlowLane();
    SlowLane(const SlowLane&) = delete;
    SlowLane& operator=(const SlowLane&) = delete;

    void post(std::function<void()> job);
    // Jobs a later one replaced before they ran.
    std::uint64_t replaced() const;

private:
    void run();

    const char* thread_name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::function<void()>> waiting_;  // guarded by mutex_
    bool ending_ = false;                           // guarded by mutex_
    std::uint64_t replaced_ = 0;                    // guarded by mutex_
    std::thread thread_;                            // started by the first post
};

}  // namespace kiv::dashboard
