/*
 * Turns a Status into text for people and logs. A domain word takes precedence on every system.
 * Without one, Windows joins number, sentence and detail, while other systems give the detail
 * alone or, if it is empty, a POSIX sentence chosen by code.
 */
#include "common/result.h"

namespace kiv {

// Returns string literals, so the pointer stays valid for the whole run and is not to be freed.
const char* error_message(ErrorCode code) {
    switch (code) {
        case ErrorCode::success:
            return "The operation completed successfully";
        case ErrorCode::file_not_found:
            return "The system cannot find the file specified";
        case ErrorCode::access_denied:
            return "Access is denied";
        case ErrorCode::invalid_data:
            return "The data is invalid";
        case ErrorCode::not_supported:
            return "The request is not supported";
        case ErrorCode::file_exists:
            return "The file exists";
        case ErrorCode::invalid_parameter:
            return "The parameter is incorrect";
        case ErrorCode::wait_timeout:
            return "The wait operation timed out";
        case ErrorCode::registry_corrupt:
            return "The registry is corrupted";
        case ErrorCode::cant_read:
            return "The configuration registry key could not be read";
        case ErrorCode::cant_write:
            return "The configuration registry key could not be written";
        case ErrorCode::timeout:
            return "This operation returned because the timeout period expired";
        case ErrorCode::general_failure:
            return "A device attached to the system is not functioning";
    }
    // ErrorCode can hold any 32-bit number, so one cast from an unlisted system error, such as 6,
    // ends here.
    return "Unknown error";
}

#ifndef _WIN32
namespace {

// The glibc strerror text of the errno nearest to each code, so a text reads as the system's.
const char* posix_message(ErrorCode code) {
    // Several codes share a sentence, so the text cannot be mapped back to a code; callers must
    // test the code itself.
    switch (code) {
        case ErrorCode::success:
            return "Success";
        case ErrorCode::file_not_found:
            return "No such file or directory";
        case ErrorCode::access_denied:
            return "Permission denied";
        case ErrorCode::invalid_data:
        case ErrorCode::registry_corrupt:
            return "Bad message";
        case ErrorCode::not_supported:
            return "Operation not supported";
        case ErrorCode::file_exists:
            return "File exists";
        case ErrorCode::invalid_parameter:
            return "Invalid argument";
        case ErrorCode::wait_timeout:
            return "Resource temporarily unavailable";
        case ErrorCode::timeout:
            return "Timer expired";
        case ErrorCode::cant_read:
        case ErrorCode::cant_write:
        case ErrorCode::general_failure:
            return "Input/output error";
    }
    return "Unknown error";
}

}  // namespace
#endif

std::string Status::text() const {
    // Must come first: refused() leaves the code at success, so a domain failure would otherwise
    // be worded as a success.
    if (!word.empty()) return detail.empty() ? word : word + ": " + detail;
#ifdef _WIN32
    // file_not_found with detail "a.txt" gives "[WinError 2] The system cannot find the file
    // specified: a.txt".
    std::string out = "[WinError " + std::to_string(number()) + "] " + error_message(code);
    if (!detail.empty()) out += ": " + detail;
    return out;
#else
    // The code does not show in the text once there is a detail.
    return detail.empty() ? posix_message(code) : detail;
#endif
}

}  // namespace kiv
