#include "core/engine/compile_lists.h"

namespace kiv::core {

std::optional<std::string> build_compact_host_set() {
    // The exit status tells whoever started the child whether a new compact.kivset was
    // written; none was.
    return "not built yet: no compact.kivset is written";
}

}  // namespace kiv::core
