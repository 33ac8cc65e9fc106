// The fetch engine's door for its own tests and its benchmark (guarded_fetch.h): here, and not
// in src/, so that only programs built from tests/ or bench/ can open it.
#include "core/net/guarded_fetch.h"

namespace kiv::net {

FetchDoor FetchDoor::for_tests() { return FetchDoor(); }

}  // namespace kiv::net
