// Runs this process out of file descriptors, for tests of what a server does then: lowers the
// soft limit on open descriptors to a little above the highest one open now and takes every
// free one below it, so the next socket, open or accept fails with EMFILE until they are given
// back. Meant for a forked child (ForkedChild): the lowered limit stays for the rest of the
// process. descriptors_taken.cpp is the one test source that knows the descriptor-limit calls.
// Any thread; one thread at a time.
#pragma once

#include <cstddef>
#include <vector>

namespace kiv::test {

class DescriptorsTaken {
public:
    DescriptorsTaken();
    ~DescriptorsTaken() { give_back(taken_.size()); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    // False when the limit could not be lowered or no descriptor was free to take.
    bool ok() const { return ok_; }
    // Gives back `count` of them (fewer when fewer are held); the lowest numbers go first.
    void give_back(std::size_t count);
    void give_back_all() { give_back(taken_.size()); }

private:
    bool ok_ = false;
    std::vector<int> taken_;  // highest number first
};

}  // namespace kiv::test
