// The seed corpus of a fuzz target, as the replay tests read it: every file of a folder under
// tests/fixtures/, by file name.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/atomic_file.h"

namespace kiv::test {

inline std::map<std::string, std::string> fuzz_corpus(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(KIV_FIXTURES) / folder)) {
        out[entry.path().filename().string()] = read_file(entry.path()).value();
    }
    return out;
}

}  // namespace kiv::test
