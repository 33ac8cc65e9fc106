// The alert inbox's start-up toast. Any thread.
// Not built yet: the alert inbox, brought by the act subsystem. Meanwhile no note is shown.
#pragma once

namespace kiv::act {

// Shows the first unread, untoasted note of config/notes.json; true when one was shown.
bool toast_unread_notes();

}  // namespace kiv::act
