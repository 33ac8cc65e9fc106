/*
 * Looks the pack up in the cover log, posts its claim hash if that is still needed, and writes the
 * outcome back to the same entry, where a later call finds the UUID and stops.
 */
#include "core/witness/cover_include.h"

#include "core/witness/cover_log.h"
#include "core/witness/transparency_log.h"

namespace kiv::witness {

CoverNetwork include_once(const CoverIncludeRequest& request, const core::WitnessSettings& settings,
                          double timeout_seconds) {
    CoverNetwork out;
    const std::optional<CoverLogEntry> entry = witness_log::find(request.witness_id);
    if (!entry) {
        out.error = "Pack is not in the cover log";
        return out;
    }
    out.network_status = entry->network_status;
    out.rekor_uuid = entry->rekor_uuid;
    // Posting again would add nothing: the entry already names its public inclusion.
    if (!entry->rekor_uuid.empty() || !settings.network_include) {
        out.ok = true;
        return out;
    }

    const IncludeResult included = include_claim_hash(
        {request.claim_hash, request.sig, request.pub},
        {.base_url = settings.transparency_log_url, .timeout_seconds = timeout_seconds});
    out.tried = true;
    const CoverLogWrite recorded =
        witness_log::update_network(entry->witness_id, included.rekor_uuid, included.status);
    // The request has already been attempted here, so tried stays true while ok stays false.
    if (!recorded.ok || !recorded.entry) {
        out.error = recorded.ok ? "Pack is not in the cover log" : recorded.error;
        return out;
    }
    // A failed include also gets here, with its reason in error; while the stored UUID is empty, a
    // later call tries again.
    out.ok = true;
    out.network_status = recorded.entry->network_status;
    out.rekor_uuid = recorded.entry->rekor_uuid;
    out.error = included.error;
    return out;
}

}  // namespace kiv::witness
