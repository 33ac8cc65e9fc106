// How many days of event history Kiv keeps. The person's own choice (made through the
// data-rights controls) wins; until they make one, settings.yaml decides, so that setting
// stays live. State reads and writes; any thread.
#pragma once

#include <string_view>

#include "core/act/compliance.h"
#include "core/settings/settings.h"

namespace kiv::core {

inline constexpr int DEFAULT_RETENTION_DAYS = act::RETENTION_DEFAULT;
inline constexpr int MIN_RETENTION_DAYS = act::RETENTION_MIN;
inline constexpr int MAX_RETENTION_DAYS = act::RETENTION_MAX;

int clamp_retention_days(long long days);

// The retention the engine starts with: the state's `event_retention_days` when the person
// chose it and it is not 0, else the settings' value (14 when it is not a whole number);
// clamped to 1 to 365 and written back to the state's `event_retention_days`.
int start_retention_days(const EngineConfig& config);

// The person's choice: clamped, stored and marked as theirs. Gives the value kept.
int choose_retention_days(long long days);

}  // namespace kiv::core
