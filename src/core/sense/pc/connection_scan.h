// The connection scan of the sense loop: each scan lists the PC's established TCP connections,
// names each remote address and judges the name with the list verdict, so it can tell which
// program talks to a tracker, ad, malware or miner host. A malware or miner contact is posted
// once as a `proxy_block` event through the bound sink (which hands it to the engine loop); every
// contact becomes a row for the status board and Ask Kiv.
//
// tick runs on a worker thread (the sense loop's or the dashboard's); bind and look from any
// thread. The lock guards the state only: listing and reverse look-ups run outside it, and a tick
// that comes while another scans returns the last rows.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "core/flow/flow_event.h"
#include "core/sense/pc/reverse_name.h"
#include "core/sense/pc/sensitive_context.h"
#include "core/trackers/verdict/block_verdict.h"
#include "platform/reverse_resolver.h"
#include "platform/tcp_table.h"

namespace kiv::sense {

struct FeederRow {
    std::string process;  // the owning process's name, or "unknown"
    std::string host;
    std::string category;  // lower case
    std::string rail = "socket_live";
    bool solved = true;
    std::string plain;
};

using Verdict = std::function<trackers::BlockVerdict(std::string_view host)>;

struct ScanSources {
    std::function<Result<std::vector<platform::TcpConnection>>()> connections = [] {
        return platform::established_tcp();
    };
    std::shared_ptr<platform::ReverseResolver> resolver = platform::system_reverse_resolver();
    // (process, host, category): the scan passes over this connection without a row.
    std::function<bool(std::string_view, std::string_view, std::string_view)> walk_on =
        feeder_walk_on;
};

class ConnectionScan {
public:
    static constexpr double MIN_GAP_SECONDS = 20.0;
    static constexpr std::size_t MAX_CONNECTIONS = 120;
    static constexpr std::size_t MAX_ROWS = 24;
    static constexpr std::size_t MAX_REPORTED = 4096;

    explicit ConnectionScan(ScanSources sources);

    // The verdict and the sink of the engine. Without a verdict a scan finds nothing; without a
    // sink it reports nothing and marks nothing as reported.
    void bind(Verdict verdict, flow::EventSink sink);
    // Scans when MIN_GAP_SECONDS have passed since the last scan; else the last rows.
    std::vector<FeederRow> tick();
    // The last rows, never a scan.
    std::vector<FeederRow> look() const;

private:
    struct Found {
        FeederRow row;
        bool attack = false;
    };

    std::vector<Found> scan(const Verdict& verdict);
    void report(const Found& found, const flow::EventSink& sink);

    ScanSources sources_;
    ReverseNames names_;
    mutable std::mutex mutex_;
    Verdict verdict_;                           // guarded by mutex_
    flow::EventSink sink_;                      // guarded by mutex_
    std::optional<double> last_scan_;           // guarded by mutex_
    bool scanning_ = false;                     // guarded by mutex_
    std::vector<FeederRow> rows_;               // guarded by mutex_
    std::unordered_set<std::string> reported_;  // guarded by mutex_
    std::deque<std::string> reported_order_;    // guarded by mutex_; oldest first
};

// The connection-scan sentence of a row.
std::string feeder_sentence(std::string_view process, std::string_view host,
                            std::string_view category);

// The program's own scan, over the system's table and resolver.
void bind_connection_scan(Verdict verdict, flow::EventSink sink);
std::vector<FeederRow> connection_scan_tick();
std::vector<FeederRow> connection_scan_look();

}  // namespace kiv::sense
