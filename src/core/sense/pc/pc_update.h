// Whether the system's own updater is busy right now, for the status board: an update in
// progress explains a slow PC and a burst of unfamiliar connections. Any thread; the process
// list is walked at most every PROBE_GAP_SECONDS.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::sense {

struct PcUpdateView {
    bool active = false;
    std::string status = "good";
    std::string headline;
    std::string plain;
};

class PcUpdate {
public:
    static constexpr double PROBE_GAP_SECONDS = 30.0;

    explicit PcUpdate(std::function<std::vector<std::string>()> program_names);

    // Probes when the last probe is PROBE_GAP_SECONDS old or none was made; else the cached view.
    PcUpdateView tick();

private:
    std::function<std::vector<std::string>()> program_names_;
    std::mutex mutex_;
    std::optional<double> probed_at_;  // guarded by mutex_
    PcUpdateView view_;                // guarded by mutex_
};

// The program's own view, over the system's process list.
PcUpdateView pc_update_look();

}  // namespace kiv::sense
