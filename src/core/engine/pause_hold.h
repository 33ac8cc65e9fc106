// The held answers of the pause question: a DNS answer or a tunnel of a name the pool is judging
// waits for that name's verdict, at most a short deadline, and then goes on unpaused. Each waits
// as a continuation kept here, never on the loop: other look-ups go on meanwhile. Every look-up
// of one name shares its judgement and its deadline, which starts with the first.
//
// Engine loop only, but for `judged`, which any thread may call (the pool's jobs do): it posts the
// verdict to the loop. Owned through a shared_ptr (the deadlines and the posted verdicts reach it
// weakly); continuations still held when the loop ends are dropped with it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/asio.h"
#include "common/loop_event.h"
#include "core/trackers/verdict/pause_verdict.h"

namespace kiv::core {

inline constexpr std::string_view PAUSE_HOLD_WAIT = "pause hold";  // the deadline's Waits name

class PauseHold : public std::enable_shared_from_this<PauseHold> {
public:
    // `most` continuations may be held at once; a look-up beyond them is answered at once.
    PauseHold(asio::any_io_executor loop, std::shared_ptr<Waits> waits, double deadline_seconds,
              std::size_t most = 1024);

    // Starts holding look-ups of `key`, whose judgement was just handed to the pool; its
    // deadline starts now. Nothing when `key` is held already.
    void open(const std::string& key);
    // True when look-ups of `key` are being held (its verdict and its deadline are to come).
    bool holds(const std::string& key) const;
    // Keeps the continuation `wait()` gives until the verdict of `key` or its deadline; false
    // (and `wait` is not called) when `key` is not held or `most` continuations wait already.
    bool add(const std::string& key, const std::function<trackers::PauseDone()>& wait);

    // Any thread: the verdict of `key`, for the look-ups held on it. Late ones are dropped.
    void judged(const std::string& key, const trackers::PauseVerdict& verdict);

    std::size_t held() const { return held_; }
    long long expired() const { return expired_; }  // names whose deadline came first
    long long refused() const { return refused_; }  // look-ups answered at once: too many held

private:
    struct Name {
        explicit Name(asio::any_io_executor loop) : answered(std::move(loop)) {}
        LoopEvent answered;  // set when the verdict comes; ends the deadline's wait
        std::vector<trackers::PauseDone> waiting;
    };

    // Waits out the deadline of `key` and releases it unpaused unless its verdict came first.
    static awaitable<void> deadline(std::weak_ptr<PauseHold> hold, std::shared_ptr<Waits> waits,
                                    double seconds, std::string key, std::shared_ptr<Name> name);
    // Takes `key` out and hands every continuation held on it `verdict`.
    void release(const std::string& key, const trackers::PauseVerdict& verdict);

    asio::any_io_executor loop_;
    std::shared_ptr<Waits> waits_;
    double deadline_seconds_;
    std::size_t most_;
    std::unordered_map<std::string, std::shared_ptr<Name>> names_;
    std::size_t held_ = 0;
    long long expired_ = 0;
    long long refused_ = 0;
};

}  // namespace kiv::core
