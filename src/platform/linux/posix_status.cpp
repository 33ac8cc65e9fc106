/*
 * Sorts errno values into status codes, with a detail made of the caller's label and the system's
 * message.
 */
#include "platform/linux/posix_status.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace kiv::platform::linux_backend {

Status from_errno(int error, std::string_view what, ErrorCode fallback) {
    std::string detail = std::string(what) + ": " + std::strerror(error);
    switch (error) {
        case ENOENT:
        case ENOTDIR: return Status::failure(ErrorCode::file_not_found, std::move(detail));
        case EACCES:
        case EPERM:
        case EROFS:
        // open with O_NOFOLLOW gives ELOOP when the path is a symbolic link, so a refused link
        // counts as denied access.
        case ELOOP: return Status::failure(ErrorCode::access_denied, std::move(detail));
        default: return Status::failure(fallback, std::move(detail));
    }
}

}  // namespace kiv::platform::linux_backend
