/*
 * Checks the built-in table of known sites for its form, then looks up hosts and full addresses to
 * see which row answers, with no value expected where none fits.
 */
#include "core/sense/site/known_sites.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::sense {
namespace {

TEST(KnownSites, EachLineBeginsWithTheSiteName) {
    // The count is fixed here, so adding or removing a row means changing this number too. A wrong
    // count ends the test before the rows are read.
    ASSERT_EQ(known_about().size(), 31u);
    for (const KnownSite& site : known_about()) {
        SCOPED_TRACE(std::string(site.host));
        EXPECT_NE(site.line.find(" — "), std::string_view::npos);
        EXPECT_TRUE(site.line.ends_with("."));
    }
}

TEST(KnownSites, ExactKeysGoBeforeSuffixKeys) {
    const std::string_view google = "Google — search and related Google services.";
    const std::string_view meet = "Google Meet — video calls and meetings from Google.";
    // Scheme, user, port, path, letter case and a closing dot are ignored. A suffix key matches
    // only at a dot, so m.fb.com finds its row and notgoogle.com finds none.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"meet.google.com", meet},
        {"WWW.Meet.Google.com.", meet},
        {"https://meet.google.com/abc-defg-hij", meet},
        {"room.meet.google.com", google},  // under the meeting host: first row in table order
        {"mail.google.com", google},
        {"https://user@WWW.YouTube.com:443/watch?v=1", "YouTube — video sharing and streaming."},
        {"m.fb.com", "Facebook — social network for posts, groups, and messaging."},
        {"x.com", "X (Twitter) — short posts and public conversation."},
        {"notgoogle.com", std::nullopt},
        {"example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [host, line] : cases) {
        SCOPED_TRACE(std::string(host));
        EXPECT_EQ(known_about_line(host), line);
    }
}

}  // namespace
}  // namespace kiv::sense
