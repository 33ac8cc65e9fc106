/*
 * Keeps one shared snapshot behind a mutex. Binding swaps the pointer, so a request that already
 * took the old snapshot keeps it alive until it lets go.
 */
#include "dashboard/api_parts.h"

#include <mutex>

namespace kiv::dashboard {
namespace {

std::mutex parts_mutex;
std::shared_ptr<const ApiParts> parts;

std::shared_ptr<const ApiParts> unbound() {
    auto empty = std::make_shared<ApiParts>();
    empty->config = std::make_shared<const core::EngineConfig>(Json::object());
    return empty;
}

}  // namespace

void bind_parts(ApiParts next) {
    if (!next.config) next.config = std::make_shared<const core::EngineConfig>(Json::object());
    auto shared = std::make_shared<const ApiParts>(std::move(next));
    std::lock_guard lock(parts_mutex);
    parts = std::move(shared);
}

std::shared_ptr<const ApiParts> bound_parts() {
    std::lock_guard lock(parts_mutex);
    // The empty snapshot is stored, so later calls before a bind share it.
    if (!parts) parts = unbound();
    return parts;
}

}  // namespace kiv::dashboard
