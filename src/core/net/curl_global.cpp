/*
 * A caller arriving during the first set-up waits until it has finished.
 */
#include "core/net/curl_global.h"

#include <mutex>

#include <curl/curl.h>

namespace kiv::net {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace kiv::net
