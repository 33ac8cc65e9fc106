// The public look of a held site: its root page opened by Kiv itself through the guarded fetch,
// read into markers, and kept for the hold it was taken for, so later asks about that hold
// fetch nothing. The looks live in memory only, one per hold, the newest 40. Any thread; the
// fetch blocks for up to its own time-outs, so never on the engine loop or the API's threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/act/ask_kiv/hold_facts.h"
#include "core/sense/site/site_reach.h"

namespace kiv::act::ask_kiv {

struct StoredLook {
    std::string depth;  // public_page or could_not_see, or name for a look that read nothing
    moment::PageMarkers markers;
    sense::ReachCopy reach;
};

// The look taken for the hold, if any.
std::optional<StoredLook> stored_public_look(std::string_view hold_id);

using PublicFetch = std::function<sense::ReachRecord(std::string_view url, const sense::GateAsk&)>;

// The facts with the public look of their host brought up to date: nothing is fetched without a
// host or hold, or when the facts already hold a look that reached the page or could not. A look
// that read something is kept for `hold_id`. `fetch` empty: the guarded public fetch.
HoldFacts ensure_public_look(HoldFacts facts, std::string_view hold_id,
                             const PublicFetch& fetch = {});

}  // namespace kiv::act::ask_kiv
