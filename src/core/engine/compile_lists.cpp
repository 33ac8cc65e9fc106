/*
 * Runs one full load of the block lists through a manager and loader of its own, then reports only
 * whether the compact set was saved. It shares no list state with a running engine in another
 * process.
 */
#include "core/engine/compile_lists.h"

#include <memory>

#include "common/logging.h"
#include "core/settings/settings.h"
#include "core/trackers/hostset/kivset.h"
#include "core/trackers/lists/blocklist_loader.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/lists/compile_schedule.h"

namespace kiv::core {

std::optional<std::string> build_compact_host_set() {
    trackers::clean_stale_temps();
    // The person's settings, so feeds they turned off or added count here as in the engine.
    const EngineConfig config = load_config();
    auto lists = std::make_shared<trackers::BlocklistManager>(config.document);
    trackers::BlocklistLoader loader(lists, config, trackers::loader_options(config.document));
    const trackers::FullLoad loaded = loader.load_all();
    // A failed write of the list files is only a warning; the result rests on rebuild.saved alone,
    // so the child can still succeed after this line.
    if (!loaded.status.ok())
        kiv::log::get("kiv")->warn("Block-list files not all written: {}", loaded.status.detail);
    if (!loaded.rebuild.saved) return loaded.rebuild.error;
    kiv::log::get("kiv")->info("Wrote {} ({} hosts)", trackers::compact_path().string(),
                               loaded.rebuild.hashes);
    return std::nullopt;
}

}  // namespace kiv::core
