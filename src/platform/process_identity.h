// The process's application identity (the AppUserModelID on Windows, which groups the
// process's windows and notifications under the program's name). Call once at start-up, from
// the main thread. This backend has no such identity: the call does nothing and succeeds.
//
// Fault name: process_identity.set_app_user_model_id.
#pragma once

#include <string_view>

#include "common/result.h"

namespace kiv::platform {

Status set_app_user_model_id(std::string_view id);

}  // namespace kiv::platform
