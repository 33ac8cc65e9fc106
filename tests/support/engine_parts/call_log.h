// The call log the recording groups of the engine's parts share: every call in order (from
// whichever thread makes it), calls told to fail by throwing, and work run inside a named call.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kiv::test {

class CallLog {
public:
    // Every call so far, in order.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls that are not in `skip`.
    std::vector<std::string> calls_without(const std::set<std::string>& skip) const {
        std::vector<std::string> out;
        for (const std::string& call : calls()) {
            if (!skip.contains(call)) out.push_back(call);
        }
        return out;
    }
    bool called(const std::string& name) const {
        const auto all = calls();
        return std::find(all.begin(), all.end(), name) != all.end();
    }
    // The position of the first such call, or -1.
    long position(const std::string& name) const {
        const auto all = calls();
        const auto it = std::find(all.begin(), all.end(), name);
        return it == all.end() ? -1 : it - all.begin();
    }
    void fail(const std::string& name) {
        std::lock_guard lock(mutex_);
        failing_.insert(name);
    }
    // Runs `work` inside the named call (after it was recorded), on the caller's thread.
    void during(const std::string& name, std::function<void()> work) {
        std::lock_guard lock(mutex_);
        during_[name] = std::move(work);
    }

    // Records the call, runs its `during` work, then throws when the call is told to fail.
    void hit(const std::string& name) {
        std::function<void()> work;
        bool failing = false;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(name);
            failing = failing_.contains(name);
            if (auto it = during_.find(name); it != during_.end()) work = it->second;
        }
        if (work) work();
        if (failing) throw std::runtime_error(name + " broke");
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string> failing_;
    std::map<std::string, std::function<void()>> during_;
};

// The base of every recording group: writes its calls into the shared log.
class Recorder {
public:
    explicit Recorder(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

protected:
    void hit(const std::string& name) const { log_->hit(name); }

private:
    std::shared_ptr<CallLog> log_;
};

}  // namespace kiv::test
