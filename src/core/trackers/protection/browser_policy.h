// The current user's browser policies that keep browsers on the system's proxy and resolver
// while protection is on: QUIC and DNS over HTTPS off in the Chromium-family browsers, Firefox
// on the system proxy with its DNS over HTTPS off and locked. What a value held before Kiv first
// wrote it is kept (policy_backup.h) and put back by the clean-up.
// Any thread; calls block on the registry, so keep them off the engine loop. Registry failures
// are logged at debug, value by value, and never fail the caller.
#pragma once

namespace kiv::trackers {

// Writes the hardening values, keeping each value's earlier content first. A value whose earlier
// content cannot be kept is left alone.
void harden_browser_bypass();

// Puts every value hardening changed back as it was, and removes the Firefox preferences an
// earlier release wrote. Values hardening never changed are left alone.
void clear_policy_hive();

}  // namespace kiv::trackers
