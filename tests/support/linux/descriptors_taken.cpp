/*
 * Uses up the process's file descriptors by lowering the soft limit and opening /dev/null until no
 * more can be had. give_back then closes a chosen number, which sets how many are free.
 */
#include "support/descriptors_taken.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kiv::test {
namespace {

constexpr rlim_t HEADROOM = 16;

int highest_open() {
    int highest = 2;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        try {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        } catch (const std::exception&) {
            continue;  // not a descriptor number
        }
    }
    return highest;
}

}  // namespace

DescriptorsTaken::DescriptorsTaken() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // With 9 as the highest open descriptor the limit becomes 26, so 10 to 25 can be taken, plus
    // any gaps below. The hard limit still caps it.
    limit.rlim_cur =
        std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(highest_open()) + 1 + HEADROOM);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ok_ = errno == EMFILE && !taken_.empty();
            break;
        }
        taken_.push_back(fd);
    }
    // Sorted downwards, so that give_back, which takes from the end, frees the lowest numbers
    // first.
    std::sort(taken_.rbegin(), taken_.rend());
}

void DescriptorsTaken::give_back(std::size_t count) {
    for (; count > 0 && !taken_.empty(); --count) {
        ::close(taken_.back());
        taken_.pop_back();
    }
}

}  // namespace kiv::test
