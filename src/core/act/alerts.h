// The alert inbox's start-up toast. Any thread. Until the act subsystem builds it, it only logs.
#pragma once

namespace kiv::act {

// Shows the first unread, untoasted note of config/notes.json; true when one was shown.
bool toast_unread_notes();

}  // namespace kiv::act
