#include "core/sense/brands/this_pc_sites.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"

namespace kiv::sense {
namespace {

std::vector<std::string> hosts() {
    std::vector<std::string> out;
    for (const clone_names::HostName& site : *this_pc_sites()) out.push_back(site.host);
    return out;
}

// The file system's clock moves in ticks (a few milliseconds on Linux): a second write within
// one tick leaves the change time as it was, and Kiv's own write must still be seen.
TEST(ThisPcSites, KivsOwnWriteIsSeenWhenTheChangeTimeStaysTheSame) {
    persist::save_state({{"trusted_money_hosts", {"mybank.example"}}});
    EXPECT_EQ(hosts(), std::vector<std::string>{"mybank.example"});
    const auto first = std::filesystem::last_write_time(persist::state_path());
    persist::save_state({{"trusted_money_hosts", {"otherbank.example"}}});
    std::filesystem::last_write_time(persist::state_path(), first);
    EXPECT_EQ(hosts(), std::vector<std::string>{"otherbank.example"});
}

}  // namespace
}  // namespace kiv::sense
