// The first-run card: whether the person has finished the first run, the practice pause and the
// family word, with the card's three lines; and the step that marks the first run done. Any
// thread; marking is one write of the state file.
#pragma once

#include "common/json.h"
#include "core/persist/app_state.h"

namespace kiv::moment {

struct FirstRunStatus {
    bool done = false;
    bool fire_drill_done = false;
    bool starts_with_windows = true;
    bool house_key_set = false;     // a family word is stored and can be opened
    bool house_key_unread = false;  // the stored family word cannot be opened

    // {ok true, done, fire_drill_done, starts_with_windows, house_key_set, house_key_unread,
    // promise, message, limit, how_it_works [], honest_summary ""}
    Json to_json() const;
};

FirstRunStatus first_run_status();

// Saves `hold_first_run_done` and `hold_start_with_windows` true in one write.
persist::StateSave mark_first_run_done();

}  // namespace kiv::moment
