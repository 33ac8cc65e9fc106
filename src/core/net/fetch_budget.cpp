/*
 * A start is recorded only after both limits pass, and the ticket's end gives back only the place
 * in flight.
 */
#include "core/net/fetch_budget.h"

namespace kiv::net {

// A refused or moved-from ticket holds null, so no place is freed twice.
FetchBudget::Ticket::~Ticket() {
    if (budget_ == nullptr) return;
    const std::lock_guard lock(budget_->mutex_);
    --budget_->in_flight_;
}

FetchBudget::Ticket FetchBudget::try_start(double now) {
    const std::lock_guard lock(mutex_);
    while (!starts_.empty() && starts_.front() <= now - FETCH_WINDOW_SECONDS) starts_.pop_front();
    if (starts_.size() >= FETCHES_PER_WINDOW || in_flight_ >= FETCHES_IN_FLIGHT)
        return Ticket(nullptr);
    starts_.push_back(now);
    ++in_flight_;
    return Ticket(this);
}

FetchBudget& process_fetch_budget() {
    static FetchBudget budget;
    return budget;
}

}  // namespace kiv::net
