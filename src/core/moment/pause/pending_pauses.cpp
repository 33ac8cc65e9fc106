#include "core/moment/pause/pending_pauses.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

#include "common/clock.h"
#include "common/logging.h"
#include "core/moment/pause/pause_collaborators.h"
#include "core/persist/app_state.h"

namespace kiv::moment {

MoneyPause* PendingTable::find(std::string_view id) {
    for (MoneyPause& pause : pauses) {
        if (pause.id == id) return &pause;
    }
    return nullptr;
}

bool PendingTable::host_pending(std::string_view domain) const {
    return std::any_of(pauses.begin(), pauses.end(),
                       [&](const MoneyPause& pause) { return pause.domain == domain; });
}

namespace pending {
namespace {

// The covers and uncovers waiting behind the running one, on the thread that runs it; none on
// any other thread.
thread_local std::deque<std::function<void()>>* queued_here = nullptr;

// Marks this thread as the cover line's runner for as long as it lives, also when a step throws.
struct Running {
    explicit Running(std::deque<std::function<void()>>& queued) { queued_here = &queued; }
    ~Running() { queued_here = nullptr; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

// Runs covers and uncovers one at a time, in the order asked, so the decision whether a cover is
// still needed and the uncover itself are one step against any cover. A step may ask for another
// (the sensor side may list the pending pauses, which expires some): that one is queued on the
// running thread and run after the running step, since waiting for the line would wait for
// itself. Taken before the table's lock, never while holding it. Steps own their arguments, as a
// queued one outlives the call that asked for it.
void run_in_cover_line(std::function<void()> step) {
    if (queued_here != nullptr) {
        queued_here->push_back(std::move(step));
        return;
    }
    static std::mutex line;
    std::lock_guard held(line);
    std::deque<std::function<void()>> queued;
    const Running running(queued);
    step();
    while (!queued.empty()) {
        const std::function<void()> next = std::move(queued.front());
        queued.pop_front();
        next();
    }
}

Guarded<PendingTable>& shared_table() {
    static Guarded<PendingTable> pending;
    return pending;
}

void hydrate(PendingTable& table) {
    if (table.hydrated) return;
    table.hydrated = true;
    const Json rows = persist::get(persist::state::SOFT_CASES);
    if (!rows.is_array()) return;
    const double now = kiv::now();
    for (const Json& stored : rows) {
        const std::optional<SoftCaseRow> row = SoftCaseRow::from_json(stored);
        if (!row || row->id.empty() || table.find(row->id) != nullptr) continue;
        if (!row->status.empty() && row->status != "pending") continue;
        if (row->created_at && now - *row->created_at > HYDRATE_SECONDS) continue;
        MoneyPause pause = row->to_pause();
        // A row without a time gets the hour from now, so it cannot stay pending for ever.
        if (!row->created_at) pause.created_at = now;
        table.pauses.push_back(std::move(pause));
    }
}

}  // namespace

LockedTable::LockedTable() : held_(shared_table().lock()) { hydrate(*held_); }

void persist_locked(const PendingTable& table) {
    Json rows = Json::array();
    const std::size_t skip =
        table.pauses.size() > SOFT_CASES_MAX ? table.pauses.size() - SOFT_CASES_MAX : 0;
    for (std::size_t i = skip; i < table.pauses.size(); ++i)
        rows.push_back(SoftCaseRow::from_pause(table.pauses[i]).to_json());
    const persist::StateSave saved = persist::try_save_state(
        persist::StateUpdates().set(persist::state::SOFT_CASES, rows).json());
    if (!saved.ok) kiv::log::get("money_pause")->debug("soft_cases not saved: {}", saved.error);
}

std::vector<MoneyPause> drop_expired_locked(PendingTable& table, double now) {
    std::vector<MoneyPause> gone;
    std::erase_if(table.pauses, [&](MoneyPause& pause) {
        if (now - pause.created_at <= PENDING_SECONDS) return false;
        gone.push_back(std::move(pause));
        return true;
    });
    if (!gone.empty()) persist_locked(table);
    return gone;
}

void cover_sensors(const MoneyPause& pause, const PauseCollaborators& with) {
    run_in_cover_line([domain = pause.domain, band = pause.band, rails = pause.rails, with] {
        with.hide_sensors(domain, band, rails);
    });
}

void uncover_sensors(std::string_view domain, const PauseCollaborators& with) {
    run_in_cover_line([domain = std::string(domain), with] {
        if (LockedTable()->host_pending(domain)) return;
        with.clear_sensors(domain);
    });
}

}  // namespace pending

namespace {

// Removes what has expired and lifts the covers nobody needs any more.
void expire(const PauseCollaborators& with) {
    std::vector<MoneyPause> gone;
    {
        pending::LockedTable table;
        gone = pending::drop_expired_locked(*table, kiv::now());
    }
    for (const MoneyPause& pause : gone) pending::uncover_sensors(pause.domain, with);
}

}  // namespace

void fill_help_fields(MoneyPause& pause) {
    pause.checklist = moment::verify_checklist();
    pause.ask_two = moment::ask_two_links();
    pause.safe_word_set = false;
    pause.house_key_unread = false;
    pause.safe_word_prompt.clear();
    const std::optional<moment::HelpOptions> help = moment::help_options();
    pause.help_mode = help ? help->help_mode : "slm";
    pause.message_fee_usd = help ? help->message_fee_usd : 0;
    pause.slm_ready = help && help->slm_ready;
    pause.slm_label = help ? help->slm_label : "Ask Kiv";
    pause.message_label = help ? help->message_label : "Message a friend ($10)";
    pause.bridge = help ? help->bridge : std::nullopt;
}

std::vector<MoneyPause> list_pending() { return list_pending_with(default_pause_collaborators()); }

std::vector<MoneyPause> list_pending_with(const PauseCollaborators& with) {
    expire(with);
    std::vector<MoneyPause> copies;
    copies = pending::LockedTable()->pauses;
    std::stable_sort(copies.begin(), copies.end(), [](const MoneyPause& a, const MoneyPause& b) {
        return a.created_at > b.created_at;
    });
    for (MoneyPause& copy : copies) fill_help_fields(copy);
    return copies;
}

std::optional<MoneyPause> get_pending(std::string_view hold_id) {
    return get_pending_with(hold_id, default_pause_collaborators());
}

std::optional<MoneyPause> get_pending_with(std::string_view hold_id,
                                           const PauseCollaborators& with) {
    expire(with);
    pending::LockedTable table;
    const MoneyPause* pause = table->find(hold_id);
    if (pause == nullptr) return std::nullopt;
    return *pause;
}

std::optional<MoneyPause> amend_pending(std::string_view hold_id,
                                        const std::function<void(MoneyPause&)>& change) {
    pending::LockedTable table;
    MoneyPause* pause = table->find(hold_id);
    if (pause == nullptr) return std::nullopt;
    change(*pause);
    pending::persist_locked(*table);
    return *pause;
}

}  // namespace kiv::moment
