/*
 * Hands out the settings' testing member in a test build and withholds it in any other, logging
 * one warning per process when it does.
 */
#include "core/settings/testing_settings.h"

#include <atomic>

#include "common/logging.h"

namespace kiv {

const Json* testing_settings(const Json& settings) {
    const Json* testing = find_member(settings, "testing");
    if (testing == nullptr || is_test_build()) return testing;
    static std::atomic<bool> told{false};
    // The exchange lets exactly one caller see false, even when several threads arrive together.
    if (!told.exchange(true))
        log::get("settings")
            ->warn("The settings' testing keys are ignored: this is not a test build");
    return nullptr;
}

}  // namespace kiv
