#include "core/tissue/device_app_hide.h"

namespace kiv::tissue {

AppReach reach_for_process(std::string_view) { return AppReach::none; }

}  // namespace kiv::tissue
