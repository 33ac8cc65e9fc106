#include "platform/thread_name.h"

#include <string>

#include <pthread.h>

namespace kiv::platform {

void set_thread_name(std::string_view name) {
    // The kernel keeps 15 bytes and the terminating zero.
    const std::string cut(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

std::string thread_name() {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

}  // namespace kiv::platform
