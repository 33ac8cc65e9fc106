// A program's consent entries over a real hive: the exact file-name match that never reaches a
// program whose name merely ends the same, and the writes that create a missing entry.
#include "core/tissue/consent_entries.h"

#include <gtest/gtest.h>

#include "core/tissue/consent_store.h"
#include "platform/fault_injection.h"
#include "platform/program_folders.h"

namespace kiv::tissue {
namespace {

const std::string WEBCAM = std::string(CAPABILITY_ROOT) + "\\webcam";

// Each test starts from one webcam branch whose entries nearly share a name: the wanted program in
// two places, a longer name with the same ending, a backup copy and a packaged app. The keys are
// created without values.
class ConsentEntries : public testing::Test {
protected:
    void SetUp() override {
        for (const char* entry :
             {"NonPackaged\\C:#Program Files#Google#Chrome#Application#CHROME.EXE",
              "NonPackaged\\C:#Tools#xchrome.exe", "NonPackaged\\C:#Tools#chrome.exe.bak",
              "chrome.exe", "Microsoft.Teams_8wekyb3d8bbwe"})
            ASSERT_TRUE(registry_.create_key(WEBCAM + "\\" + entry).ok());
    }
    platform::Registry registry_{platform::data_folder() / "consent-hive"};
};

TEST_F(ConsentEntries, OnlyTheExactProgramIsFound) {
    // The direct entry comes before the one under NonPackaged. Case is ignored in the match, but
    // the paths keep the spelling stored in the hive.
    EXPECT_EQ(
        walk_exe_consent_paths(registry_, "webcam", "Chrome.exe"),
        (std::vector<std::string>{
            WEBCAM + "\\chrome.exe",
            WEBCAM + "\\NonPackaged\\C:#Program Files#Google#Chrome#Application#CHROME.EXE"}));
    EXPECT_EQ(walk_exe_consent_paths(registry_, "webcam", "xchrome.exe"),
              std::vector<std::string>{WEBCAM + "\\NonPackaged\\C:#Tools#xchrome.exe"});
    // Only a bare file name with something before .exe is accepted. A name holding a backslash or
    // # is refused, since those separate path parts.
    for (const char* refused : {"", "e", ".exe", "chrome", "C:\\x\\chrome.exe", "a#chrome.exe"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(is_consent_exe(refused));
        EXPECT_TRUE(walk_exe_consent_paths(registry_, "webcam", refused).empty());
    }
    // SetUp makes no microphone branch, and a missing branch gives an empty list.
    EXPECT_TRUE(walk_exe_consent_paths(registry_, "microphone", "chrome.exe").empty());
}

TEST_F(ConsentEntries, WritesCreateMissingEntriesAndSayWhetherAnyLanded) {
    const std::string missing = WEBCAM + "\\NonPackaged\\C:#New#app.exe";
    // With no paths nothing can land, so the answer is false.
    EXPECT_FALSE(set_consent_paths(registry_, {}, true));
    ASSERT_TRUE(set_consent_paths(registry_, {missing}, true));
    EXPECT_EQ(registry_.get_value(missing, "Value").value.data, "Deny");
    const std::vector<ConsentValue> before =
        read_consent_values(registry_, {missing, WEBCAM + "\\chrome.exe"});
    // The fault lasts until it is cleared, so it has to go before the restore below, whose own
    // writes would fail too.
    platform::faults::fail_always("registry.set_value", ErrorCode::access_denied);
    EXPECT_FALSE(set_consent_paths(registry_, {missing}, false));
    platform::faults::clear("registry.set_value");
    restore_consent_values(registry_, before);
    EXPECT_EQ(registry_.get_value(missing, "Value").value.data, "Deny");
    // This entry had no value when it was read, and restoring it writes Allow.
    EXPECT_EQ(registry_.get_value(WEBCAM + "\\chrome.exe", "Value").value.data, "Allow");
}

}  // namespace
}  // namespace kiv::tissue
