// Caps the size of every file this process writes, so that each later write past `bytes` fails
// (EFBIG) instead of ending the process, for tests of what a writer does when the disk refuses
// it. Meant for a forked child (ForkedChild): the cap stays for the rest of the process.
// file_size_cap.cpp is the one test source that knows the file-size limit calls.
#pragma once

#include <cstddef>

namespace kiv::test {

// False when the cap could not be set.
bool cap_file_size(std::size_t bytes);

}  // namespace kiv::test
