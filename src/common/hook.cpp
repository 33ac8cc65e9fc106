/*
 * Turns a caught exception into text and writes it to a named logger, and builds that text only
 * when debug output is on.
 */
#include "common/hook.h"

#include "common/logging.h"

namespace kiv::hook {

std::string describe(std::exception_ptr failure) {
    // Rethrowing a null pointer is undefined, so this test must come before the try block.
    if (!failure) return "unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        // Not a std::exception: it carries no message to give.
        return "unknown failure";
    }
}

void log_failure(std::string_view logger, std::string_view what, std::string_view subject,
                 std::exception_ptr failure) {
    const auto out = log::get(logger);
    if (!out->should_log(spdlog::level::debug)) return;
    if (subject.empty()) {
        out->debug("{} failed: {}", what, describe(failure));
    } else {
        out->debug("{} failed for {}: {}", what, subject, describe(failure));
    }
}

}  // namespace kiv::hook
