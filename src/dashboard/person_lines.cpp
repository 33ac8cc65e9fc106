#include "dashboard/person_lines.h"

namespace kiv::dashboard {

void record_change(const ApiParts& parts, std::string_view action, std::string_view site,
                   std::string line) {
    if (!parts.store) return;
    parts.store->log_event(persist::PERSON_CHANGE_TYPE, site, "user", "127.0.0.1",
                           {{"action", action},
                            {"soft_what", "You changed this."},
                            {"soft_why", "Kiv keeps a line of every change you make."},
                            {"soft_line", std::move(line)}});
    // Ends the repeat window too, so the same change made again is a line of its own.
    parts.store->flush().wait();
}

}  // namespace kiv::dashboard
