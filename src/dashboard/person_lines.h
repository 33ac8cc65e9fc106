// The person's own changes as lines of the activity list: a rule removed, a site allowed or
// taken off, a block page's button, an allowance ended. Each line is written at once, so the
// list shows it on its next read, and it never counts as something Kiv stopped.
#pragma once

#include <string>
#include <string_view>

#include "dashboard/api_parts.h"

namespace kiv::dashboard {

// Writes one change line for `site` (may be empty for a change of no one site); `action` is the
// change's word kept in the details, `line` the sentence the list shows. Without a store, nothing.
void record_change(const ApiParts& parts, std::string_view action, std::string_view site,
                   std::string line);

}  // namespace kiv::dashboard
