// A state file that does not take a change of the site-hide list: adding and removing answer
// `ok` false with the list as it is really stored. In a forked child whose files cannot grow.
#include <gtest/gtest.h>

#include "core/tissue/device_hide.h"
#include "support/file_size_cap.h"
#include "support/forked_child.h"

namespace kiv::tissue {
namespace {

TEST(SiteHideSave, AFailedSaveAnswersWhatIsReallyStored) {
    ASSERT_EQ(
        test::run_forked([](test::ForkedChild::Pipe&) {
            EXPECT_TRUE(add_hide({.host = "shop.example", .camera = true, .apply_now = false}).ok);
            const std::vector<SiteHide> stored = list_hides();
            EXPECT_TRUE(test::cap_file_size(16));
            const SiteHideChange added =
                add_hide({.host = "pay.example", .mic = true, .apply_now = false});
            EXPECT_FALSE(added.ok);
            EXPECT_EQ(added.error, "Could not save the hide list");
            EXPECT_EQ(added.hides, stored);
            const SiteHideChange removed = remove_hide("shop.example", false);
            EXPECT_FALSE(removed.ok);
            EXPECT_EQ(removed.hides, stored);
            EXPECT_EQ(list_hides(), stored);
            return ::testing::Test::HasFailure() ? 1 : 0;
        }),
        0);
}

}  // namespace
}  // namespace kiv::tissue
