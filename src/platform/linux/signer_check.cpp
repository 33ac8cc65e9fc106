#include "platform/signer_check.h"

namespace kiv::platform {

SignerCheck check_signer(const std::filesystem::path& file) {
    SignerCheck result;
    result.error = file.empty() ? "no_path" : "no_wintrust";
    return result;
}

}  // namespace kiv::platform
