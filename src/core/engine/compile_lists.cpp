#include "core/engine/compile_lists.h"

#include "common/logging.h"
#include "core/settings/settings.h"
#include "core/trackers/hostset/kivset.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/compile_schedule.h"

namespace kiv::core {

std::optional<std::string> build_compact_host_set() {
    trackers::clean_stale_temps();
    // The person's settings, so feeds they turned off or added count here as in the engine.
    const EngineConfig config = load_config();
    trackers::BlocklistManager lists(config);
    const trackers::KivsetRebuild built = lists.finish_load();
    if (!built.saved) return built.error;
    kiv::log::get("kiv")->info("Wrote {} ({} hosts)", trackers::compact_path().string(),
                               built.hashes);
    return std::nullopt;
}

}  // namespace kiv::core
