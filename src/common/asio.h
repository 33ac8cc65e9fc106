// The one way into Boost.Asio for Kiv, and the hand-off of slow work to a worker pool.
// Boost 1.74's awaitable.hpp uses std::exchange without <utility>, which g++ 12 refuses, so
// <utility> comes first here and nowhere else needs to know.
#pragma once

#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <type_traits>

namespace kiv {

namespace asio = boost::asio;

template <class T = void>
using awaitable = asio::awaitable<T>;

// co_await run_on_pool(pool, std::move(job)): runs `job` on a worker thread, then resumes the
// awaiting coroutine on its own executor with job's result. An exception of `job` is raised
// again at the co_await. The pool must outlive the wait.
//
// g++ 12 destroys twice a temporary with a destructor that sits inside a co_await expression
// (a lambda with captures written in the call, a std::string argument, ...). Give such
// values a name before the co_await: `auto job = [p] {...}; co_await run_on_pool(pool,
// std::move(job));`
namespace detail {
template <class R>
struct PoolSignature {
    using type = void(std::exception_ptr, R);
};
template <>
struct PoolSignature<void> {
    using type = void(std::exception_ptr);
};
}  // namespace detail

template <class F>
auto run_on_pool(asio::thread_pool& pool, F fn) {
    using R = std::invoke_result_t<F&>;
    using Signature = typename detail::PoolSignature<R>::type;
    return asio::async_initiate<decltype(asio::use_awaitable), Signature>(
        [&pool, fn = std::move(fn)](auto handler) mutable {
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(pool, [fn = std::move(fn), handler = std::move(handler),
                              work = std::move(work)]() mutable {
                std::exception_ptr failure;
                auto home = work.get_executor();
                if constexpr (std::is_void_v<R>) {
                    try {
                        fn();
                    } catch (...) {
                        failure = std::current_exception();  // raised at the caller's co_await
                    }
                    // Moved, not copied: the loop is then the last owner of the exception.
                    asio::post(home,
                               [handler = std::move(handler),
                                failure = std::move(failure)]() mutable { handler(failure); });
                } else {
                    R result{};
                    try {
                        result = fn();
                    } catch (...) {
                        failure = std::current_exception();  // raised at the caller's co_await
                    }
                    asio::post(home, [handler = std::move(handler), failure = std::move(failure),
                                      result = std::move(result)]() mutable {
                        handler(failure, std::move(result));
                    });
                }
            });
        },
        asio::use_awaitable);
}

}  // namespace kiv
