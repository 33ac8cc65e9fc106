/*
 * Checks the family codeword and contacts in the state file, first by planting boxes there that
 * cannot be opened, then by going through the setters and reading back both through the getters
 * and from the raw text on disk.
 */
#include "core/persist/family_secrets.h"

#include <gtest/gtest.h>

#include "platform/atomic_file.h"

namespace kiv::persist {
namespace {

void write_state_text(const std::string& text) {
    make_private_dirs(state_path().parent_path());
    ASSERT_TRUE(write_file_atomic(state_path(), text).ok());
}

TEST(FamilySecrets, UnreadableFamilyBoxesReadAsFailed) {
    write_state_text(R"({"family": {"codeword_box": "f1:nope", "contacts_box": "zz:nope"}})");
    EXPECT_TRUE(family_codeword().unreadable);
    EXPECT_TRUE(family_contacts().failed);
}

TEST(FamilySecrets, FamilySettersCutAndSeal) {
    EXPECT_TRUE(set_family_codeword(std::string(100, 'k')).ok);
    EXPECT_EQ(family_codeword().word, std::string(64, 'k'));
    // Blanks alone clear the codeword: the call succeeds and the stored box becomes an empty
    // string.
    EXPECT_TRUE(set_family_codeword("   ").ok);
    EXPECT_EQ(get(state::FAMILY)["codeword_box"], "");

    const Json five = Json::array({{{"name", " A "}, {"phone", "1"}},
                                   {{"name", ""}, {"phone", ""}},
                                   "skip",
                                   {{"name", "D"}},
                                   {{"name", "E"}}});
    // Only the first entry comes back, trimmed from " A " to "A"; the blank one, the bare string
    // and the two without a phone are gone.
    ASSERT_TRUE(set_family_contacts(five).ok);
    EXPECT_EQ(family_contacts().contacts, Json::array({{{"name", "A"}, {"phone", "1"}}}));
    EXPECT_EQ(read_file(state_path())->find("\"A\""), std::string::npos);  // never in the clear
}

}  // namespace
}  // namespace kiv::persist
