#include "platform/system_activity.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

std::string first_word(const fs::path& file) {
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

}  // namespace

bool on_mains_power() {
    // A mains adapter reports "online"; with none reported (a desktop, a container), mains.
    std::error_code ec;
    fs::directory_iterator supplies("/sys/class/power_supply", ec);
    if (ec) return true;
    bool adapter_seen = false;
    for (const fs::directory_entry& supply : supplies) {
        if (first_word(supply.path() / "type") != "Mains") continue;
        adapter_seen = true;
        if (first_word(supply.path() / "online") == "1") return true;
    }
    return !adapter_seen;
}

double system_idle_seconds() { return 9999.0; }

}  // namespace kiv::platform
