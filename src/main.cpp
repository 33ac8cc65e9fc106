// Kiv's start-up: for now it prepares the data folder and reports where things are.
#include <cstdio>

#include "common/logging.h"
#include "core/folders.h"

int main() {
    auto log = kiv::log::get("kiv");
    log->info("Kiv data folder: {}", kiv::core::data_dir().string());
    return 0;
}
