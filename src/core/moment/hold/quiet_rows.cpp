/*
 * Merges three sources into one short list for the pulse. Every candidate goes through the same
 * QuietWalk, which cleans the host, refuses repeats and stops at the cap. The order in which the
 * sources are fed in therefore decides which one supplies a host's hits, time and line.
 */
#include "core/moment/hold/quiet_rows.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "common/text.h"
#include "core/voice/kiv_voice.h"

namespace kiv::moment {
namespace {

// Trimming comes first so that trailing dots are really at the end: " Ads.Example.com. " becomes
// "ads.example.com". A domain of dots alone becomes empty, which add() refuses.
std::string quiet_host(std::string_view domain) {
    std::string host = to_lower_ascii(trim(domain));
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

bool is_stored_block(const persist::EventRow& event) {
    const std::string category = to_lower_ascii(event.category);
    return (category == "tracker" || category == "ad") &&
           (event.type == "dns_block" || event.type == "proxy_block");
}

// A given line that is empty, names the host itself or is the old "didn't follow" wording gives
// way to the standard cut line.
std::string row_line(std::string_view given, const std::string& host) {
    const std::string line = trim(given);
    const std::string lowered = to_lower_ascii(line);
    // The host is already lower case, so it is looked up in the lowered copy while the line
    // returned keeps its own case. The host must not be empty here, since an empty string would be
    // found in every line.
    if (line.empty() || lowered.find("didn't follow") != std::string::npos ||
        lowered.find(host) != std::string::npos)
        return voice::quiet_cut_line(host);
    return line;
}

class QuietWalk {
public:
    bool full() const { return rows_.size() >= QUIET_ROWS_MAX; }

    void add(std::string_view domain, std::int64_t hits, std::optional<double> at,
             std::string_view line, std::string_view owner) {
        if (full()) return;
        std::string host = quiet_host(domain);
        if (host.empty() || host == "this-pc" || host == "that site") return;
        // The first row for a host wins and later hits are not added: a live cut with 3 hits stays
        // at 3 though stored blocks name the same host.
        if (!seen_.insert(host).second) return;
        QuietRow row;
        row.who = trim(owner).empty() ? voice::quiet_who(host) : voice::quiet_label(owner, host);
        row.hits = std::max<std::int64_t>(hits, 1);
        row.at = at;
        // Must run before the host is moved into the row on the next line.
        row.line = row_line(line, host);
        row.domain = std::move(host);
        rows_.push_back(std::move(row));
    }

    std::vector<QuietRow> take() { return std::move(rows_); }

private:
    std::set<std::string, std::less<>> seen_;
    std::vector<QuietRow> rows_;
};

}  // namespace

Json QuietRow::to_json() const {
    return Json{{"domain", domain}, {"who", who},
                {"hits", hits},     {"at", at ? Json(*at) : Json(nullptr)},
                {"line", line},     {"category", category}};
}

std::vector<QuietRow> named_quiet_rows(std::span<const persist::EventRow> events,
                                       std::span<const trackers::LiveCutItem> live,
                                       std::span<const persist::TrackerHost> hosts) {
    QuietWalk walk;
    for (const trackers::LiveCutItem& cut : live)
        walk.add(cut.domain, cut.hits, cut.at, cut.line, cut.who);
    for (const persist::EventRow& event : events) {
        if (walk.full()) break;
        if (is_stored_block(event)) walk.add(event.domain, 1, event.timestamp, {}, {});
    }
    for (const persist::TrackerHost& host : hosts) {
        if (walk.full()) break;
        // Today's hits go before the overall count: today 0 and count 12 gives a row with 12 hits.
        if (host.today > 0 || host.count > 0)
            walk.add(host.domain, host.today > 0 ? host.today : host.count, std::nullopt, {}, {});
    }
    return walk.take();
}

}  // namespace kiv::moment
