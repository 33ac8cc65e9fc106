/*
 * Passes one network event to the intake's run and writes a log line if a quiet tip comes back.
 */
#include "core/moment/intake/network_intake.h"

#include "common/logging.h"
#include "core/moment/intake/ingest.h"

namespace kiv::moment {

void ingest_network_event(std::string_view event_type, std::string_view host,
                          std::string_view category, const Json& details) {
    // The views are copied into strings, so the request owns its texts during the run.
    const IngestOutcome outcome = ingest::run({.source = std::string(event_type),
                                               .host = std::string(host),
                                               .category = std::string(category),
                                               .details = details,
                                               .fetch = true});
    // The optional is tested before it is dereferenced; no tip, or a tip of another type, leaves
    // no log line.
    if (outcome.tip && std::holds_alternative<QuietTip>(*outcome.tip)) {
        const QuietTip& tip = std::get<QuietTip>(*outcome.tip);
        kiv::log::get("ingest")->info("Cut off {} ({}) quietly: {}", tip.domain, tip.category,
                                      tissue::to_text(tip.verdict.decision));
    }
}

}  // namespace kiv::moment
