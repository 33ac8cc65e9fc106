#include "core/trackers/pac/pac_source.h"

#include "common/clock.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/pac/repel.h"
#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::trackers {

PacSource manager_pac_source(std::weak_ptr<const BlocklistManager> manager) {
    return [manager = std::move(manager)] {
        PacInputs inputs;
        const auto labels = pac_shape_labels();
        inputs.host_words = labels.host_words;
        inputs.shape_words = labels.shape_words;
        const auto lists = manager.lock();
        repel::PacFire fire = repel::pac_fire(lists.get());
        inputs.tails = std::move(fire.tails);
        inputs.extras = std::move(fire.extras);
        if (!lists) return inputs;
        // A cloak the DNS server or the proxy found is remembered without being starved: it
        // reaches the browser's proxy only through this line.
        const double at = now();
        for (const auto& [host, row] : lists->cloak_memory())
            if (row.until > at) inputs.extras.push_back(host);
        inputs.custom_rules = lists->get_custom_rules();
        return inputs;
    };
}

}  // namespace kiv::trackers
