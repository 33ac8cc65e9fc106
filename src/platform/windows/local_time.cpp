#include "platform/local_time.h"

namespace kiv::platform {

std::tm local_time(std::time_t moment) {
    std::tm parts{};
    ::localtime_s(&parts, &moment);  // std::localtime shares one buffer among threads
    return parts;
}

}  // namespace kiv::platform
