// The sensor hide of a Check. Any thread.
// Not built yet: the sensor hide of a Check, brought by the tissue subsystem. Meanwhile it only
// logs and skips.
#pragma once

#include <string_view>

#include "common/json.h"

namespace kiv::tissue {

// When hiding sensors on a Check is on, hides the host's sensors; a record with `ok`, else
// `ok` false and `skipped`.
Json soft_hide_for_check(std::string_view host);

}  // namespace kiv::tissue
