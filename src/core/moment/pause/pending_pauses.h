// The pending money pauses: one table behind one lock, kept in the state file under
// `soft_cases` and brought back once per process. Any thread. The lock is held for the table's
// own work, the state-file write and, while a pause opens, its wording; the effects (covers,
// notices, allowances) run outside it, and nothing under it may reach the table again. Readers
// get copies.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/guarded.h"
#include "core/moment/pause/money_pause.h"

namespace kiv::moment {

inline constexpr double PENDING_SECONDS = 3600;   // a pause older than this cannot be answered
inline constexpr double HYDRATE_SECONDS = 86400;  // rows older than this are not brought back
inline constexpr std::size_t SOFT_CASES_MAX = 40;

struct PauseCollaborators;

struct PendingTable {
    std::vector<MoneyPause> pauses;              // in storing order
    std::map<std::string, double> recent_hosts;  // dedupe key -> time of the last opening
    bool hydrated = false;

    MoneyPause* find(std::string_view id);
    // A pending pause is on the host.
    bool host_pending(std::string_view domain) const;
};

namespace pending {

// The table, reachable only while this holds its lock. Taking it brings
// `soft_cases` back first, once per process (marked done before it reads, so a failure is not
// retried).
class LockedTable {
public:
    LockedTable();
    LockedTable(const LockedTable&) = delete;
    LockedTable& operator=(const LockedTable&) = delete;

    PendingTable& operator*() { return *held_; }
    PendingTable* operator->() { return &*held_; }

private:
    Guarded<PendingTable>::Locked held_;
};

// Writes one row per pending pause, the last 40, as `soft_cases`. A failed write is logged and
// leaves the table as it is. `table` comes from a LockedTable.
void persist_locked(const PendingTable& table);

// Removes the pauses older than an hour (persisting when any went) and gives the removed ones.
// `table` comes from a LockedTable.
std::vector<MoneyPause> drop_expired_locked(PendingTable& table, double now);

// Covers the host's sensors for a pause. Covers and uncovers are serialised with the decision
// whether a cover is still needed, so an answer never lifts the cover of a pause opened on the
// same host meanwhile. The sensor side may list the pending pauses (and so expire one) while it
// covers or uncovers: a cover or uncover asked for from inside another runs right after it, on
// the same thread, before the outer call returns.
void cover_sensors(const MoneyPause& pause, const PauseCollaborators& with);
// Lifts the host's cover unless another pending pause on that host still needs it.
void uncover_sensors(std::string_view domain, const PauseCollaborators& with);

}  // namespace pending

// Copies of the pending pauses, newest first, each with fresh help fields; pauses older than an
// hour are dropped on the way and their covers lifted.
std::vector<MoneyPause> list_pending();
std::vector<MoneyPause> list_pending_with(const PauseCollaborators& with);

// A copy of the pending pause, or none (also when it is older than an hour).
std::optional<MoneyPause> get_pending(std::string_view hold_id);
std::optional<MoneyPause> get_pending_with(std::string_view hold_id,
                                           const PauseCollaborators& with);

// Changes the stored pending pause under the lock and persists it, so what an opener writes
// over a freshly opened pause (its copy is only a copy) reaches the store. Gives the changed
// copy; none when no pending pause has the id. `change` runs under the lock and must not block.
std::optional<MoneyPause> amend_pending(std::string_view hold_id,
                                        const std::function<void(MoneyPause&)>& change);

// Sets the card's help fields: the checklist, the friends' links, the safe-word fields and the
// help options, with their defaults when the options are absent.
void fill_help_fields(MoneyPause& pause);

}  // namespace kiv::moment
