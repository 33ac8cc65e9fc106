// The policy writers over a real hive in the test's folder: list order and form, values that are
// not numbered left alone, and each injected registry failure answering what was really done.
#include "core/tissue/browser_policy.h"

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "platform/program_folders.h"

namespace kiv::tissue {
namespace {

using platform::RegValue;

const std::string CHROME_VIDEO = "Software\\Policies\\Google\\Chrome\\VideoCaptureBlockedForUrls";
const std::string CHROME_GEO = "Software\\Policies\\Google\\Chrome\\GeolocationBlockedForUrls";
const std::string FIREFOX_CAMERA =
    "Software\\Policies\\Mozilla\\Firefox\\Permissions\\Camera\\Block";

class PolicyLists : public testing::Test {
protected:
    // name -> text of every value of the key, in the hive's order.
    std::vector<std::pair<std::string, std::string>> values(const std::string& key) const {
        std::vector<std::pair<std::string, std::string>> out;
        const auto read = registry_.values(key);
        if (!read.ok()) return out;
        for (const platform::NamedValue& value : read.value)
            out.emplace_back(value.name, value.value.data);
        return out;
    }
    void fill(const std::string& key,
              std::initializer_list<std::pair<const char*, const char*>> named) {
        ASSERT_TRUE(registry_.create_key(key).ok());
        for (const auto& [name, text] : named)
            ASSERT_TRUE(registry_.set_value(key, name, RegValue::of_string(text)).ok());
    }
    void TearDown() override {
        for (const char* call :
             {"registry.set_value", "registry.create_key", "registry.delete_value"})
            platform::faults::clear(call);
    }

    platform::Registry registry_{platform::data_folder() / "policy-hive"};
};

using Named = std::vector<std::pair<std::string, std::string>>;

TEST_F(PolicyLists, ListsHoldEachHostOnceInAscendingOrder) {
    const std::vector<SiteHide> rows = {{.host = "zeta.example", .location = true},
                                        {.host = "Alpha.Example", .location = true},
                                        {.host = "mid.example", .location = true}};
    ASSERT_TRUE(write_policy_lists(registry_, rows));
    for (const std::string_view root : CHROMIUM_POLICY_ROOTS) {
        SCOPED_TRACE(root);
        const std::string base(root);
        EXPECT_EQ(values(base + "\\GeolocationBlockedForUrls"),
                  (Named{{"1", "https://[*.]alpha.example"},
                         {"2", "https://[*.]mid.example"},
                         {"3", "https://[*.]zeta.example"}}));
        EXPECT_FALSE(registry_.key_exists(base + "\\VideoCaptureBlockedForUrls"));
        EXPECT_FALSE(registry_.key_exists(base + "\\AudioCaptureBlockedForUrls"));
    }
    EXPECT_EQ(policy_url(""), "");
}

TEST_F(PolicyLists, ARewriteKeepsValuesThatAreNotNumbered) {
    fill(CHROME_VIDEO,
         {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}, {"keep", "mine"}});
    ASSERT_TRUE(write_policy_lists(
        registry_, {{.host = "a.example", .camera = true}, {.host = "b.example", .camera = true}}));
    EXPECT_EQ(
        values(CHROME_VIDEO),
        (Named{{"1", "https://[*.]a.example"}, {"2", "https://[*.]b.example"}, {"keep", "mine"}}));
}

TEST_F(PolicyLists, AnEmptyListDropsChromiumListsAndEmptiesFirefoxOnes) {
    ASSERT_TRUE(write_policy_lists(registry_, {{.host = "a.example", .camera = true}}));
    ASSERT_TRUE(write_firefox_lists(registry_, {{.host = "a.example", .camera = true}}));
    fill(FIREFOX_CAMERA, {{"note", "mine"}});
    ASSERT_TRUE(write_policy_lists(registry_, {}));
    ASSERT_TRUE(write_firefox_lists(registry_, {}));
    EXPECT_FALSE(registry_.key_exists(CHROME_VIDEO));
    EXPECT_EQ(values(FIREFOX_CAMERA), (Named{{"note", "mine"}}));
    // A Firefox list that was never written gets no key.
    EXPECT_FALSE(registry_.key_exists(
        "Software\\Policies\\Mozilla\\Firefox\\Permissions\\Microphone\\Block"));
}

// Each failure answers false, and no list is left emptier than it stood.
TEST_F(PolicyLists, FailuresAnswerWhatWasReallyWritten) {
    const std::vector<SiteHide> rows = {{.host = "a.example", .camera = true, .location = true},
                                        {.host = "b.example", .camera = true}};
    const struct {
        const char* what;
        const char* call;
        int skip;
        Named video;  // Chrome's camera and location lists afterwards
        Named geo;
    } cases[] = {
        // The first write (Chrome's location list) fails: the camera list is still written.
        {"first value",
         "registry.set_value",
         0,
         {{"1", "https://[*.]a.example"}, {"2", "https://[*.]b.example"}},
         {}},
        // The second camera URL fails: the old second value stays in place of an empty list.
        {"second camera value",
         "registry.set_value",
         2,
         {{"1", "https://[*.]a.example"}, {"2", "old-2"}, {"3", "old-3"}},
         {{"1", "https://[*.]a.example"}}},
        {"no key",
         "registry.create_key",
         0,
         {{"1", "https://[*.]a.example"}, {"2", "https://[*.]b.example"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(registry_.delete_key("Software").ok() || !registry_.key_exists("Software"));
        fill(CHROME_VIDEO, {{"1", "old-1"}, {"2", "old-2"}, {"3", "old-3"}});
        platform::faults::inject(c.call, {.skip = c.skip});
        EXPECT_FALSE(write_policy_lists(registry_, rows));
        platform::faults::clear(c.call);
        EXPECT_EQ(values(CHROME_VIDEO), c.video);
        EXPECT_EQ(values(CHROME_GEO), c.geo);
        // The other browsers' lists are written all the same.
        EXPECT_EQ(values("Software\\Policies\\Chromium\\GeolocationBlockedForUrls"),
                  (Named{{"1", "https://[*.]a.example"}}));
    }
}

TEST_F(PolicyLists, AFirefoxFailureStillWritesTheNextList) {
    platform::faults::inject("registry.create_key", {});
    EXPECT_FALSE(
        write_firefox_lists(registry_, {{.host = "a.example", .camera = true, .mic = true}}));
    EXPECT_FALSE(registry_.key_exists(FIREFOX_CAMERA));
    EXPECT_EQ(values("Software\\Policies\\Mozilla\\Firefox\\Permissions\\Microphone\\Block"),
              (Named{{"1", "https://[*.]a.example"}}));
}

}  // namespace
}  // namespace kiv::tissue
