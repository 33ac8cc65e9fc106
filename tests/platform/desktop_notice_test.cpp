#include "platform/desktop_notice.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/json.h"
#include "platform/fault_injection.h"
#include "platform/program_folders.h"

namespace kiv::platform {
namespace {

// The stand-in keeps what it showed and writes it where another process can read it, markup
// and all as typed; a refused call shows nothing.
TEST(DesktopNotice, TheStandInRecordsEachNoticeForOtherProcesses) {
    const DesktopNotice notice{
        .title = "Kiv", .body = "a <b>&amp;</b> 'site'", .timeout_seconds = 12};
    ASSERT_TRUE(show_desktop_notice(notice).ok());
    faults::fail_once("desktop_notice.show", ErrorCode::general_failure);
    EXPECT_FALSE(show_desktop_notice({.title = "refused"}).ok());

    ASSERT_EQ(shown_desktop_notices(), std::vector<DesktopNotice>{notice});
    std::ifstream file(data_folder() / "platform" / "desktop_notices.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(Json::parse(line),
              (Json{{"app", "Kiv"}, {"title", "Kiv"}, {"body", notice.body}, {"timeout", 12}}));
    EXPECT_FALSE(std::getline(file, line)) << line;
}

}  // namespace
}  // namespace kiv::platform
