// The compact host set for the bench scripts, run by hand:
//   kiv_kivset_write NAMES_FILE OUT_FILE
//     Writes the names of NAMES_FILE (one a line) as a compact host set to OUT_FILE, the form
//     the program loads from compact.kivset in its data folder.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/trackers/hostset/kivset.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kiv_kivset_write NAMES_FILE OUT_FILE\n");
        return 2;
    }
    std::vector<std::string> names;
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) names.push_back(std::move(line));
    }
    const kiv::trackers::Kivset set = kiv::trackers::build_from_hosts(names);
    if (const kiv::Status saved = set.save(argv[2]); !saved.ok()) {
        std::fprintf(stderr, "kiv_kivset_write: %s\n", saved.text().c_str());
        return 1;
    }
    std::fprintf(stderr, "kiv_kivset_write: %zu names in %s\n", set.size(), argv[2]);
    return 0;
}
