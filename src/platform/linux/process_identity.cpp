#include "platform/process_identity.h"

#include "platform/fault_injection.h"

namespace kiv::platform {

Status set_app_user_model_id(std::string_view) {
    if (auto fault = faults::check("process_identity.set_app_user_model_id")) return *fault;
    return {};
}

}  // namespace kiv::platform
