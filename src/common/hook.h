// Hooks: the callbacks one part of Kiv hands another (event sinks, verdicts, probes, remember
// callbacks). A hook is wrapped once where it is handed over, so the code that calls it trusts
// it and needs no try of its own: a call that fails is logged at debug on the receiver's logger
// and gives the receiver's fallback answer. `attempt` does the same for one call into a
// collaborator. Any thread; the wrapped calls never throw.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv::hook {

// The answer a failed call gives; nothing for a call without a result.
template <class R>
using Fallback = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// The failure's message; "unknown failure" when it carries none.
std::string describe(std::exception_ptr failure);

// Logs at debug on `logger`: "<what> failed for <subject>: <why>", or without "for <subject>"
// when the subject is empty.
void log_failure(std::string_view logger, std::string_view what, std::string_view subject,
                 std::exception_ptr failure);

namespace detail {

// What a hook's call is about, for the log: its first argument when that is a name passed as a
// view or a const reference (a by-value string may be raw bytes, and is moved by the call).
template <class... Args, class... Values>
std::string_view subject_of(const Values&... values) {
    if constexpr (sizeof...(Args) > 0) {
        using First = std::tuple_element_t<0, std::tuple<Args...>>;
        if constexpr (std::is_same_v<First, std::string_view> ||
                      std::is_same_v<First, const std::string&>) {
            return std::get<0>(std::tie(values...));
        }
    }
    return {};
}

}  // namespace detail

// Where a call is made, for its failure's log line.
struct Call {
    std::string_view logger;
    std::string_view what;
    std::string_view subject = {};  // the host the call is about, if any
};

// Runs `work` and gives its answer; a failure is logged and gives `fallback`.
template <class F, class R = std::invoke_result_t<F&>>
R attempt(const Call& call, F&& work, Fallback<R> fallback = {}) {
    try {
        return work();
    } catch (...) {
        log_failure(call.logger, call.what, call.subject, std::current_exception());
        if constexpr (!std::is_void_v<R>) return fallback;
    }
}

// `hook` wrapped so that each call is made as `attempt` makes it; an empty hook stays empty.
template <class R, class... Args>
std::function<R(Args...)> guarded(std::string logger, std::string what,
                                  std::function<R(Args...)> hook, Fallback<R> fallback = {}) {
    if (!hook) return hook;
    return [logger = std::move(logger), what = std::move(what), hook = std::move(hook),
            fallback = std::move(fallback)](Args... args) -> R {
        try {
            return hook(std::forward<Args>(args)...);
        } catch (...) {
            log_failure(logger, what, detail::subject_of<Args...>(args...),
                        std::current_exception());
            if constexpr (!std::is_void_v<R>) return fallback;
        }
    };
}

}  // namespace kiv::hook
