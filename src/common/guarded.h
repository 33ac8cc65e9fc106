// A value that can be reached only with its own lock held, so no reader or writer can forget the
// lock. `with(f)` runs `f(value)` under the lock and gives back what `f` gives; `lock()` gives a
// handle that holds the lock for as long as it lives. Any thread. The lock is a plain mutex: code
// that holds it must not take it again, so what runs under it must not call back into its owner.
#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

namespace kiv {

template <class T>
class Guarded {
public:
    // The value and its held lock; the lock is released when the handle goes.
    class Locked {
    public:
        T& operator*() { return *value_; }
        T* operator->() { return value_; }

    private:
        friend class Guarded;
        Locked(std::mutex& mutex, T& value) : held_(mutex), value_(&value) {}

        std::unique_lock<std::mutex> held_;
        T* value_;
    };

    Guarded() = default;
    template <class... Args>
    explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Locked lock() { return Locked(mutex_, value_); }

    template <class F>
    std::invoke_result_t<F, T&> with(F&& f) {
        std::lock_guard held(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    std::mutex mutex_;
    T value_{};
};

}  // namespace kiv
