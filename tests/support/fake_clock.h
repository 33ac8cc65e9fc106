// A clock that stands still until the test moves it. Installs itself for its lifetime.
#pragma once

#include <atomic>

#include "common/clock.h"

namespace kiv::test {

class FakeClock final : public ClockSource {
public:
    explicit FakeClock(double start = 1766345678.25) : time_(start) { use_clock(this); }
    ~FakeClock() override { use_clock(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    double now() override { return time_.load(); }
    void set(double t) { time_.store(t); }
    void advance(double seconds) { time_.store(time_.load() + seconds); }

private:
    std::atomic<double> time_;
};

}  // namespace kiv::test
