// Named locks as Windows named mutexes. A mutex belongs to the thread that took it: only that
// thread may release it, and it may take it again without waiting. A NamedLock may be released
// on any thread and two of one name must conflict, so one keeper thread of the process takes and
// releases every mutex, and a name it holds is refused a second time. When the process dies the
// mutexes are abandoned, and the next owner's wait takes them as owned.
#include "platform/named_lock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <windows.h>

#include "platform/fault_injection.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {
namespace {

class Keeper {
public:
    Keeper() {
        std::thread([this] { serve(); }).detach();
    }

    // Runs `job` on the keeper thread and gives its answer.
    template <class Job>
    auto run(Job job) -> decltype(job()) {
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto answer = task.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.emplace_back([&task] { task(); });
        }
        wake_.notify_one();
        return answer.get();
    }

    // Keeper thread only, from here on.
    Result<int> take(const std::string& name, const std::wstring& wide) {
        for (const auto& [token, entry] : held_) {
            if (entry.name == name)
                return {Status::failure(ErrorCode::wait_timeout, "held in this process"), {}};
        }
        HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide.c_str());
        if (mutex == nullptr) return {windows_backend::from_last_error("CreateMutexW"), {}};
        const DWORD woke = ::WaitForSingleObject(mutex, 0);
        if (woke != WAIT_OBJECT_0 && woke != WAIT_ABANDONED) {
            const Status failed = woke == WAIT_TIMEOUT
                                      ? Status::failure(ErrorCode::wait_timeout, "held elsewhere")
                                      : windows_backend::from_last_error("WaitForSingleObject");
            ::CloseHandle(mutex);
            return {failed, {}};
        }
        const int token = next_token_++;
        held_.emplace(token, Held{name, mutex});
        return {{}, token};
    }

    void give_up(int token) {
        const auto found = held_.find(token);
        if (found == held_.end()) return;
        ::ReleaseMutex(found->second.mutex);
        ::CloseHandle(found->second.mutex);
        held_.erase(found);
    }

private:
    struct Held {
        std::string name;
        HANDLE mutex;
    };

    void serve() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;  // guarded by mutex_
    std::map<int, Held> held_;                // keeper thread only
    int next_token_ = 0;                      // keeper thread only
};

// Never destroyed: its thread serves until the process ends.
Keeper& keeper() {
    static Keeper* instance = new Keeper;
    return *instance;
}

}  // namespace

void NamedLock::release() {
    if (fd_ < 0) return;
    const int token = fd_;
    keeper().run([token] { keeper().give_up(token); });
    fd_ = -1;
}

std::string lock_failure_line(std::string_view name) {
    return "CreateMutex failed for " + std::string(name);
}

Result<NamedLock> try_acquire(std::string_view name) {
    if (auto fault = faults::check("named_lock.acquire")) return {*fault, {}};
    if (name.empty()) return {Status::failure(ErrorCode::invalid_parameter, "empty lock name"), {}};
    const auto wide = windows_backend::to_wide(name);
    // The system takes object names of up to MAX_PATH characters.
    if (!wide || wide->size() > MAX_PATH)
        return {Status::failure(ErrorCode::invalid_parameter, "bad lock name"), {}};
    const std::string text(name);
    auto token = keeper().run([&] { return keeper().take(text, *wide); });
    if (!token.ok()) return {token.status, {}};
    return {{}, NamedLock(text, token.value)};
}

}  // namespace kiv::platform
