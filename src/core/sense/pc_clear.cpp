#include "core/sense/pc_clear.h"

namespace kiv::sense {

AccessSnapshot access_snapshot() {
    return {{"remote_tools", Json::array()}, {"remote_live", false}};
}

}  // namespace kiv::sense
