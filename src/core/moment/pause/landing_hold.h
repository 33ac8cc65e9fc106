// The landing deception hold: when the person lands on a page that deceives (a strong lookalike,
// a download that is not from the real place, a sign-in next to money or urgent wording), a
// forced money pause of reason "deception" opens at once, with a fresh Kiv Check card and a
// ritual before going on. Blocks while the Check looks (never the engine loop); any thread.
// A visit (`land`) finds its hit through the trap; at most one run per host at a time.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/result.h"
#include "core/check/kiv_check.h"
#include "core/moment/face/page_look.h"
#include "core/moment/pause/money_pause.h"
#include "core/moment/pause/pause_collaborators.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/brands/deception_hit.h"
#include "core/sense/trap/trap.h"

namespace kiv::moment {

// Whether the hit deserves a landing hold: a strong name trick, a download, or a page why tag
// that pairs a password or a brand with money.
bool land_mismatch(const sense::DeceptionHit* hit);

// The hosts whose landing run is going on; a host is taken once until it is let go.
class LandingRuns {
public:
    // False when the host (trimmed, lower case, no end dot or "www.") is empty or already taken.
    bool take(std::string_view host);
    void let_go(std::string_view host);

private:
    std::mutex mutex_;
    std::set<std::string, std::less<>> hosts_;  // guarded by mutex_
};

// Who the hold asks; the defaults are the program's parts.
struct LandingSources {
    std::function<std::string()> quiet_mode;
    std::function<void(std::string_view domain, const std::vector<std::string>& intents)> record;
    std::function<MomentSnapshot(std::string_view host, std::string_view mode,
                                 const sense::DeceptionHit& hit)>
        evaluate;
    std::function<void(MomentSnapshot& snapshot)> force_hold;
    std::function<std::optional<check::CheckCard>(std::string_view domain,
                                                  const check::CheckRequest& request)>
        check;
    std::function<std::optional<MoneyPause>(const PauseRequest& request)> open;
    std::function<std::optional<MoneyPause>(std::string_view id,
                                            const std::function<void(MoneyPause&)>& change)>
        amend;
};

const LandingSources& default_landing_sources();

// What a visit asks before the hold: the trap's decision for the host.
struct LandSources {
    std::function<Result<sense::TrapResult>(const sense::TrapBlock& block)> trap;
    std::function<std::string(std::string_view host)> last_dns_ip;
    // The page wall's look through the page, with the page it read.
    std::function<std::optional<page_look::PageHit>(std::string_view host, std::string_view url)>
        see_through;
};

const LandSources& default_land_sources();

// The hold for a host the person visits: none when the host is empty, its run is already
// going, or the trap finds nothing that deserves a hold. Every failure gives none.
std::optional<MoneyPause> land(std::string_view host, std::string_view url = {},
                               std::string_view source = "visit",
                               const LandSources& land_sources = default_land_sources(),
                               const LandingSources& sources = default_landing_sources());

// The same for a visit whose DNS answer the caller holds (its address and bytes), as the DNS
// server's answered names come: the last answer is not looked up again.
std::optional<MoneyPause> land_visit(sense::TrapBlock visit,
                                     const LandSources& land_sources = default_land_sources(),
                                     const LandingSources& sources = default_landing_sources());

// The hold for a hit the caller found, opened with `source`; none without a domain on the hit
// or when the pause store opens none. `fetched` is the page the caller already read.
std::optional<MoneyPause> hold_land(const sense::DeceptionHit& hit,
                                    std::string_view source = "visit",
                                    const std::optional<net::FetchResult>& fetched = std::nullopt,
                                    const LandingSources& sources = default_landing_sources());

}  // namespace kiv::moment
