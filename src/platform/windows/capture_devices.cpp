// Windows keeps its own record of sensor use (the consent store, read through the registry), and
// no other program may see which device another holds open: nothing to answer here.
#include "platform/capture_devices.h"

namespace kiv::platform {

bool capture_holders_supported() { return false; }

const std::filesystem::path& capture_device_folder() {
    static const std::filesystem::path none;
    return none;
}

std::vector<CaptureHolder> capture_holders() { return {}; }

std::vector<CaptureHolder> capture_holders(const std::filesystem::path&) { return {}; }

}  // namespace kiv::platform
