// The one way to return a failure: a Status, or a Result<T> that holds a value or the status
// that explains why there is none. A system failure carries a Windows-style error number, which
// callers test for; a domain failure carries a short word instead ("not_public", "too_large"),
// which callers compare and tests check. Either has a detail text for logs. Plain values; any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kiv {

// The Windows system error numbers the callers look at. Scoped names, so that a Windows
// backend's own headers (which define ERROR_* as macros) never collide with them.
enum class ErrorCode : std::uint32_t {
    success = 0,
    file_not_found = 2,       // ERROR_FILE_NOT_FOUND: missing key, value or file
    access_denied = 5,        // ERROR_ACCESS_DENIED
    invalid_data = 13,        // ERROR_INVALID_DATA
    general_failure = 31,     // ERROR_GEN_FAILURE: anything else the system refused
    not_supported = 50,       // ERROR_NOT_SUPPORTED
    file_exists = 80,         // ERROR_FILE_EXISTS: a file that must be new is there already
    invalid_parameter = 87,   // ERROR_INVALID_PARAMETER: a malformed key path or name
    wait_timeout = 258,       // WAIT_TIMEOUT: a named lock owned by someone else
    cant_read = 1012,         // ERROR_CANTREAD
    cant_write = 1013,        // ERROR_CANTWRITE
    registry_corrupt = 1015,  // ERROR_REGISTRY_CORRUPT
    timeout = 1460,           // ERROR_TIMEOUT: a child process that ran out of time
};

// The system's sentence for a code, without the final full stop ("Access is denied").
const char* error_message(ErrorCode code);

// The word is a std::string rather than a view: words pass through records and threads, and a
// view of a text built at run time would dangle. Words are short, so they stay in the string's
// own buffer.
struct Status {
    ErrorCode code = ErrorCode::success;
    std::string detail;  // what failed on this backend, e.g. "open: Permission denied"
    std::string word;    // a domain failure's word, lower case with underscores; "" otherwise

    bool ok() const { return code == ErrorCode::success && word.empty(); }
    // Does this failure carry `domain_word`.
    bool is(std::string_view domain_word) const { return !word.empty() && word == domain_word; }
    std::uint32_t number() const { return static_cast<std::uint32_t>(code); }
    // A system failure in this system's own words. On Windows: "[WinError 5] Access is denied",
    // followed by ": detail" when there is one. Elsewhere the detail, which the backend fills
    // with the failed call and its errno text ("open: Permission denied"), or without one the
    // POSIX wording of the code ("Permission denied"). A domain failure: its word, followed by
    // ": detail" when there is one.
    std::string text() const;

    static Status success() { return {}; }
    static Status failure(ErrorCode code, std::string detail = {}) {
        return {code, std::move(detail)};
    }
    // A domain failure: no system number, `domain_word` (never empty) and a detail.
    static Status refused(std::string domain_word, std::string detail = {}) {
        return {ErrorCode::success, std::move(detail), std::move(domain_word)};
    }
};

// A value, or the status that explains why there is none.
template <class T>
struct Result {
    Status status;
    T value{};

    bool ok() const { return status.ok(); }
};

}  // namespace kiv
