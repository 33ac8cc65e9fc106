/*
 * Binds the layer peers first, then makes one fresh WiredObjects and hands it to the groups that
 * share state; the protection and moment groups are built without it.
 */
#include "core/engine/engine_wiring.h"

#include "core/engine/engine_wiring_objects.h"
#include "core/engine/layer_peers.h"

namespace kiv::core {

EngineParts default_engine_parts() {
    bind_layer_peers();
    auto objects = std::make_shared<WiredObjects>();
    return {wired_process_parts(objects),  default_protection_parts(),
            wired_records_parts(objects),  wired_lists_parts(objects),
            wired_listener_parts(objects), wired_moment_parts(),
            wired_api_parts(objects),      wired_act_parts(objects),
            wired_sense_parts(objects),    wired_tissue_parts(objects)};
}

}  // namespace kiv::core
