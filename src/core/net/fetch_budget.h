// How many page fetches Kiv may start: at most 40 in any sliding 60 s window and at most 8 in
// flight at once, for the whole process. A refused start is not counted. Any thread: the window
// and the count are kept under one lock, and pruning, counting and recording are one step.
#pragma once

#include <deque>
#include <mutex>

namespace kiv::net {

inline constexpr std::size_t FETCHES_PER_WINDOW = 40;
inline constexpr double FETCH_WINDOW_SECONDS = 60.0;
inline constexpr int FETCHES_IN_FLIGHT = 8;

class FetchBudget {
public:
    // Held for the whole of one fetch; ending it frees the place in flight (the start stays in
    // the window).
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept : budget_(other.budget_) { other.budget_ = nullptr; }
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();
        explicit operator bool() const { return budget_ != nullptr; }

    private:
        friend class FetchBudget;
        explicit Ticket(FetchBudget* budget) : budget_(budget) {}
        FetchBudget* budget_;
    };

    // A ticket when a fetch may start at `now` (Unix seconds), else an empty one.
    Ticket try_start(double now);

private:
    std::mutex mutex_;
    std::deque<double> starts_;  // guarded by mutex_; at most FETCHES_PER_WINDOW
    int in_flight_ = 0;          // guarded by mutex_
};

// The process's own budget, which every fetch draws on.
FetchBudget& process_fetch_budget();

}  // namespace kiv::net
