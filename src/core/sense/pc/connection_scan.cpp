/*
 * Turns the connection table into rows that say which program reached which judged host. `tick`
 * claims the scan and copies the bound verdict and sink under the lock, runs `scan` without it,
 * then takes it again to report attacks, sort and store the rows. `look` returns those stored
 * rows. The free functions at the end do the same through one shared instance.
 */
#include "core/sense/pc/connection_scan.h"

#include <algorithm>
#include <exception>

#include "common/clock.h"
#include "common/logging.h"
#include "common/public_suffix.h"
#include "common/text.h"
#include "core/voice/kiv_voice.h"

namespace kiv::sense {
namespace {

bool is_attack(std::string_view category) { return category == "malware" || category == "miner"; }

bool is_tracking(std::string_view category) {
    return category == "tracker" || category == "ad" || category == "ads";
}

// Smaller groups sort first: attacks, then trackers and ads, then other blocked categories.
int group_of(const FeederRow& row) {
    if (is_attack(row.category)) return 0;
    return is_tracking(row.category) ? 1 : 2;
}

// One key per site and category, so every host of one miner pool counts as one contact.
std::string attack_key(const std::string& host, const std::string& category) {
    // Two hosts under pool.example judged "miner" share the key "pool.example|miner". A host
    // without a registrable name stands for itself.
    const std::string_view site = registrable_domain(host);
    return std::string(site.empty() ? std::string_view(host) : site) + "|" + category;
}

}  // namespace

std::string feeder_sentence(std::string_view process, std::string_view host,
                            std::string_view category) {
    const std::string proc = process.empty() ? "Something on this PC" : std::string(process);
    if (is_attack(category))
        return proc + " hit " + std::string(host) + ". Kiv cut the connection.";
    if (is_tracking(category)) {
        // A tracker is named by its quiet name when there is one, else by its host.
        std::string who = voice::quiet_who(host);
        if (who.empty()) who = host;
        return proc + " tried " + who + ". Kiv stopped it.";
    }
    return proc + " reached " + std::string(host) + ".";
}

// `names_` is built from `sources_`, so `sources_` must stay declared first in the class.
ConnectionScan::ConnectionScan(ScanSources sources)
    : sources_(std::move(sources)), names_(sources_.resolver) {}

void ConnectionScan::bind(Verdict verdict, flow::EventSink sink) {
    std::lock_guard lock(mutex_);
    verdict_ = std::move(verdict);
    sink_ = std::move(sink);
}

std::vector<FeederRow> ConnectionScan::look() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

std::vector<FeederRow> ConnectionScan::tick() {
    Verdict verdict;
    flow::EventSink sink;
    {
        std::lock_guard lock(mutex_);
        const double at = now();
        // With a last scan at 100, a tick at 119 returns the old rows and one at 120 scans. The
        // gap counts from the start of a scan, as `last_scan_` is set before it runs.
        if (scanning_ || (last_scan_ && at - *last_scan_ < MIN_GAP_SECONDS)) return rows_;
        scanning_ = true;
        last_scan_ = at;
        // Copies let the scan go on unlocked with one verdict and sink, even if `bind` replaces
        // them meanwhile.
        verdict = verdict_;
        sink = sink_;
    }
    std::vector<Found> found = scan(verdict);
    std::lock_guard lock(mutex_);
    scanning_ = false;
    // Reports go out before the rows are cut to MAX_ROWS, so an attack without a row is still
    // reported. They also read the rows before these are moved out.
    for (const Found& one : found)
        if (one.attack) report(one, sink);
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        const int ga = group_of(a.row), gb = group_of(b.row);
        return ga != gb ? ga < gb : a.row.host < b.row.host;
    });
    rows_.clear();
    // The cut follows the sort, so attacks take the places first and the last groups lose theirs.
    for (std::size_t i = 0; i < found.size() && i < MAX_ROWS; ++i)
        rows_.push_back(std::move(found[i].row));
    return rows_;
}

std::vector<ConnectionScan::Found> ConnectionScan::scan(const Verdict& verdict) {
    std::vector<Found> found;
    if (!verdict || !sources_.connections) return found;
    auto listed = sources_.connections();
    if (!listed.ok())
        kiv::log::get("connection_scan")->debug("no connection table: {}", listed.status.text());
    std::size_t looked = 0;
    for (const platform::TcpConnection& connection : listed.value) {
        // Loopback connections are skipped before the count and do not use up MAX_CONNECTIONS.
        // Addresses without a name do count.
        if (connection.remote_ip.starts_with("127.")) continue;
        if (++looked > MAX_CONNECTIONS) break;
        const std::string host = names_.name_of(connection.remote_ip);
        if (host.empty()) continue;
        trackers::BlockVerdict judged;
        // A throwing verdict costs one connection only. Let out of `scan`, the exception would
        // leave `scanning_` set, and later ticks would just return the old rows.
        try {
            judged = verdict(host);
        } catch (const std::exception& e) {
            kiv::log::get("connection_scan")->debug("verdict failed for {}: {}", host, e.what());
            continue;
        }
        if (!judged.blocked || judged.category.empty()) continue;
        // The category tests compare lower-case words exactly, so this must come before
        // `is_attack` and the sentence.
        const std::string category = to_lower_ascii(judged.category);
        const std::string& process = connection.process_name;
        if (sources_.walk_on && sources_.walk_on(process, host, category)) continue;
        Found one;
        one.attack = is_attack(category);
        one.row = {process.empty() ? "unknown" : process,   host, category, "socket_live", true,
                   feeder_sentence(process, host, category)};
        found.push_back(std::move(one));
    }
    return found;
}

// Under mutex_. Before the sink is bound nothing is marked, so the contact is reported once the
// engine listens.
void ConnectionScan::report(const Found& found, const flow::EventSink& sink) {
    const FeederRow& row = found.row;
    if (!sink || never_block(row.host)) return;
    std::string key = attack_key(row.host, row.category);
    // The insert is both test and mark: a key already in the set ends the call here.
    if (!reported_.insert(key).second) return;
    reported_order_.push_back(std::move(key));
    // The set and the queue hold the same keys. Past the limit the oldest leaves both, and that
    // contact can be reported again.
    if (reported_order_.size() > MAX_REPORTED) {
        reported_.erase(reported_order_.front());
        reported_order_.pop_front();
    }
    // The sink runs with `mutex_` held, so it must not call `tick`, `look` or `bind` on this scan,
    // which would lock it again.
    sink(flow::FlowEvent{flow::PROXY_BLOCK, row.host, row.category, "127.0.0.1",
                         flow::ScanFinding{row.process}});
}

namespace {

ConnectionScan& program_scan() {
    static ConnectionScan instance{ScanSources{}};
    return instance;
}

}  // namespace

void bind_connection_scan(Verdict verdict, flow::EventSink sink) {
    program_scan().bind(std::move(verdict), std::move(sink));
}

std::vector<FeederRow> connection_scan_tick() { return program_scan().tick(); }

std::vector<FeederRow> connection_scan_look() { return program_scan().look(); }

}  // namespace kiv::sense
