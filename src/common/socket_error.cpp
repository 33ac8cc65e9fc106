/*
 * Looks a socket error up in a short table of fixed wordings and falls back to the error's own
 * message.
 */
#include "common/socket_error.h"

#include <array>
#include <string_view>
#include <utility>

namespace kiv {

std::string socket_error_text(const boost::system::error_code& ec) {
    namespace errc = boost::system::errc;
    // Matched as conditions, which both systems' codes map to.
    static const std::array<std::pair<errc::errc_t, std::string_view>, 3> WORDS{{
        {errc::address_in_use, "Address already in use"},
        {errc::address_not_available, "Cannot assign requested address"},
        {errc::permission_denied, "Permission denied"},
    }};
    // The first match wins. A code for success matches no entry and also gets its own message.
    for (const auto& [code, words] : WORDS)
        if (ec == code) return std::string(words);
    return ec.message();
}

}  // namespace kiv
