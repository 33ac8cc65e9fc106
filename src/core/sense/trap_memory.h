// The trap memory's practice seed, as the engine's dashboard step asks for it. Any thread.
// Until the sense subsystem builds the memory, it only logs.
#pragma once

#include <string_view>

namespace kiv::sense {

// Seeds the memory with the shapes of a practice pack ("gift", ...).
void seed_fire_drill(std::string_view pack);

}  // namespace kiv::sense
