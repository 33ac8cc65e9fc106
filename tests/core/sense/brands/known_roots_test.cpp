/*
 * Checks the fixed list of known site roots: its size, the order of its two groups, and the
 * display name and official domains of sample entries. Tests look entries up by root through one
 * helper, which gives null for a root that is not listed.
 */
#include "core/sense/brands/known_roots.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::sense {
namespace {

// Searches from the front, so the first entry with this root wins. The pointer leads into the list
// itself, which must therefore outlive the call.
const KnownRoot* find_root(std::string_view root) {
    const auto& roots = known_roots();
    const auto it = std::find_if(roots.begin(), roots.end(),
                                 [&](const KnownRoot& entry) { return entry.root == root; });
    return it == roots.end() ? nullptr : &*it;
}

TEST(KnownRoots, WellKnownSitesFirstThenTrustedDomains) {
    const auto& roots = known_roots();
    // Stops the test on a wrong size, so the fixed positions below stay in range. With 28
    // well-known roots at 0 to 27, the trusted ones fill 28 to 86.
    ASSERT_EQ(roots.size(), 87u);
    EXPECT_EQ(roots.front().root, "camsurf");
    EXPECT_EQ(roots[27].root, "target");  // the last of the 28 well-known roots
    EXPECT_EQ(roots[28].root, "paypalobjects");
    // Roots shorter than three characters never enter: fb.com, x.com, me.com, bbc.co.uk.
    for (const std::string_view short_root : {"fb", "x", "me", "co"}) {
        EXPECT_EQ(find_root(short_root), nullptr) << short_root;
    }

    struct Case {
        std::string_view root, display;
        std::vector<std::string> official;
    };
    const Case cases[] = {
        {"camsurf", "CamSurf", {"camsurf.com"}},
        {"twitter", "X (Twitter)", {"twitter.com"}},
        {"google", "Google", {"google.com", "meet.google.com"}},
        {"amazon",
         "Amazon",
         {"amazon.com", "amazon.co.uk", "amazon.de", "amazon.fr", "amazon.ca", "amazon.it",
          "amazon.es"}},
        {"icloud", "Apple", {"icloud.com"}},
        {"gov", "GOV", {"gov.uk", "hmrc.gov.uk"}},
        {"lloydsbank", "LLOYDSBANK", {"lloydsbank.co.uk", "lloydsbank.com"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root));
        const KnownRoot* root = find_root(c.root);
        // Has to stop the test here, since the lines below read through the pointer.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->display, c.display);
        // Compares whole vectors, so the order of the domains counts as well as their names.
        EXPECT_EQ(root->official, c.official);
    }
}

}  // namespace
}  // namespace kiv::sense
