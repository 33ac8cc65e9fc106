// Files that just landed in the person's landing folders and look like remote tools or
// installers. Reads only the top level of each folder; any thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kiv::sense {

struct FreshFile {
    std::string name;  // the file name as listed
    std::filesystem::path path;
};

struct FreshFiles {
    std::vector<FreshFile> remote_tools;  // names that hold a remote-tool name part
    std::vector<FreshFile> installers;    // the other installer-shaped names
};

struct FreshFileLook {
    std::vector<std::filesystem::path> folders;   // in order; a missing one is passed over
    bool rush = false;                            // installers count only with rush signs
    double max_age = 180.0;                       // seconds since the last write, on kiv::now()
    const std::set<std::string>* skip = nullptr;  // lower-case names passed over
    std::set<std::string>* stale = nullptr;       // receives lower-case names too old to count
};

// A walk that fails part-way gives two empty lists; names marked stale before it stay marked.
FreshFiles list_fresh_files(const FreshFileLook& look);

}  // namespace kiv::sense
