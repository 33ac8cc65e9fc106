// The trap memory's practice seed, as the engine's dashboard step asks for it. Any thread.
// Not built yet: the trap memory, brought by the sense subsystem. Meanwhile it only logs.
#pragma once

#include <string_view>

namespace kiv::sense {

// Seeds the memory with the shapes of a practice pack ("gift", ...).
void seed_fire_drill(std::string_view pack);

}  // namespace kiv::sense
