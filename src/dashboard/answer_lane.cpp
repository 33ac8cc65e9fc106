/*
 * A bounded queue between the callers of submit and one worker thread: submit queues the job and
 * hands back its future, and the worker takes jobs from the front and fulfils those futures. One
 * mutex covers the queue, the ending flag and the refusal count.
 */
#include "dashboard/answer_lane.h"

#include "platform/thread_name.h"

namespace kiv::dashboard {

AnswerLane::AnswerLane(const char* thread_name, std::size_t capacity)
    : thread_name_(thread_name), capacity_(capacity) {}

AnswerLane::~AnswerLane() {
    {
        std::lock_guard held(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::future<Json>> AnswerLane::submit(std::function<Json()> job) {
    std::future<Json> answer;
    {
        std::lock_guard held(mutex_);
        if (ending_ || waiting_.size() >= capacity_) {
            ++refused_;
            return std::nullopt;
        }
        std::packaged_task<Json()> task(std::move(job));
        answer = task.get_future();
        waiting_.push_back(std::move(task));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return answer;
}

std::uint64_t AnswerLane::refused() const {
    std::lock_guard held(mutex_);
    return refused_;
}

void AnswerLane::run() {
    platform::set_thread_name(thread_name_);
    std::unique_lock held(mutex_);
    for (;;) {
        wake_.wait(held, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // ending, nothing left to run
        std::packaged_task<Json()> task = std::move(waiting_.front());
        waiting_.pop_front();
        // The job runs without the lock, so callers can still submit meanwhile. It has already
        // left the queue: with a capacity of 2, one job runs while two wait.
        held.unlock();
        task();
        held.lock();
    }
}

}  // namespace kiv::dashboard
