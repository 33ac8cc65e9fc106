#include "support/file_size_cap.h"

#include <csignal>

#include <sys/resource.h>

namespace kiv::test {

bool cap_file_size(std::size_t bytes) {
    // Past the cap the kernel sends SIGXFSZ, which would end the process; ignored, the write
    // fails with EFBIG as a full disk's would.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return setrlimit(RLIMIT_FSIZE, &cap) == 0;
}

}  // namespace kiv::test
