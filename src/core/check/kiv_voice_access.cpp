/*
 * Words the soft notice about someone else on this PC. Only the exact reason "remote_download"
 * gets the download sentence; any other reads as something opened.
 */
#include "core/check/kiv_voice_access.h"

namespace kiv::check {

NoticeCopy notify_remote_access(std::string_view name, std::string_view reason) {
    const std::string who = name.empty() ? std::string("someone else") : std::string(name);
    if (reason == "remote_download")
        return {"Hang on", "A download for someone else landed (" + who + "). Was that you?"};
    return {"Hang on", "Someone else opened on this PC (" + who + "). Was that you?"};
}

}  // namespace kiv::check
