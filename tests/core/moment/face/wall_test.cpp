/*
 * Feeds whole fixture pages and one-line snippets to face and checks which why tags, functions and
 * wording come back, or that no hit comes back at all. The helpers for brand words, host labels,
 * trackers and page hosts are then tested directly. An empty why in a table stands for no hit, and
 * many rows are near twins of a row that does hit, so that a rule that grows too broad fails here
 * as well as one that stops working.
 */
#include "core/moment/face/wall.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace kiv::moment {
namespace {

// Gives an empty string when the file can't be opened, so callers have to check for that
// themselves.
std::string fixture(std::string_view name) {
    std::ifstream in(std::filesystem::path(KIV_FIXTURES) / "wall" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct PageCase {
    std::string_view file;
    std::string_view host;
    std::string why;  // empty: no hit
    // The order counts, because the whole vector is compared.
    std::vector<std::string> functions;
    std::string surface;
    std::string headline;
};

TEST(Wall, FixturePagesGetTheirWhyTagsAndWording) {
    const PageCase cases[] = {
        {"packed_landing.html",
         "get-file.example",
         "packed_landing",
         {},
         "download",
         "Hang on. This page is hiding what it is"},
        {"brand_download.html",
         "get-browser.example",
         "brand_download",
         {"download"},
         "download",
         "Hang on. This download may not be the real one"},
        {"brand_mismatch.html",
         "secure-account-check.example",
         "brand_mismatch,unknown_brand_login,password_urgent",
         {"password", "login", "urgent"},
         "link",
         "Hang on. This may not be a real site"},
        {"unknown_brand_login.html",
         "members.club.example",
         "unknown_brand_login",
         {"password", "login"},
         "link",
         "Hang on. This may not be a real site"},
        {"clean_shop.html", "rosemary-garden.example", "", {}, "", ""},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string page = fixture(c.file);
        // An empty page could pass the clean_shop row for the wrong reason, as no hit is expected
        // there. Stopping here keeps a missing fixture from looking like a good result.
        ASSERT_FALSE(page.empty());
        const std::optional<sense::DeceptionHit> hit = face(c.host, page);
        if (c.why.empty()) {
            // The message is built only when the expectation fails, which is when hit holds a
            // value, so reading hit->why is fine here.
            EXPECT_FALSE(hit) << hit->why;
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->why, c.why);
        EXPECT_EQ(hit->functions, c.functions);
        EXPECT_EQ(hit->surface, c.surface);
        EXPECT_EQ(hit->headline, c.headline);
        EXPECT_EQ(hit->kind, "deception");
        EXPECT_EQ(hit->signal, "W1");
        EXPECT_EQ(hit->strength, "strong");
        EXPECT_EQ(hit->domain, c.host);
        EXPECT_EQ(hit->who, std::string(c.host));
        EXPECT_EQ(hit->glass, false);
        EXPECT_TRUE(hit->foresee);
        EXPECT_TRUE(hit->plain.starts_with(std::string(c.host) + " ")) << hit->plain;
    }
    // Reads the optional without a check. The loop above has already asserted a hit for this same
    // host and page, and a failed assertion would have ended the test.
    EXPECT_EQ(face("secure-account-check.example", fixture("brand_mismatch.html"))->plain,
              "secure-account-check.example looks like a place to sign in or send money, but it "
              "isn't a usual brand site. If it's you, go on.");
}

TEST(Wall, SmallPagesGiveTheirTags) {
    struct Case {
        std::string_view host;
        std::string page;
        std::string title;
        std::string why;
    };
    // A password field shared by many rows; the words, the title or the host beside it decide the
    // outcome.
    const std::string password = R"(<input type="password" name="pw">)";
    // The form rows show which targets count as off host. From x.example, a form sent to
    // grab.example hits, but a relative path, a subdomain, the parent domain of shop.x.example and
    // a known brand host do not. In the Chase rows, brand_mismatch is dropped for
    // chase-help.example, whose own label has the brand word, while password_urgent stays. The
    // last two hosts get no hit from a password and "Act fast", although x.example does.
    const Case cases[] = {
        {"x.example", password + "Act fast, last chance", "", "password_urgent"},
        {"x.example", password + "<p>Sign in</p>", "", "unknown_brand_login"},
        {"paypal.com", password + "<p>Log in</p>", "", ""},
        // Function words alone make no hit.
        {"x.example", "<p>Take our free quiz</p>", "", ""},
        {"x.example", "", "Act fast: confirm payment", "urgent_money,quiz_pay"},
        // A password field must be in the page text, not the title.
        {"x.example", "", "<input type=\"password\"> act fast", ""},
        {"x.example", "<p>Add to Chrome</p>", "", "sideload_ext"},
        {"x.example", R"(<form action="https://grab.example/p"><p>Log in</p>)", "",
         "off_host_form"},
        {"x.example", R"(<form action="/p"><p>Log in</p>)", "", ""},
        {"x.example", R"(<form action="https://a.x.example/p"><p>Log in</p>)", "", ""},
        {"shop.x.example", R"(<form action="https://x.example/p"><p>Log in</p>)", "", ""},
        {"x.example", R"(<form action="https://www.paypal.com/p"><p>Log in</p>)", "", ""},
        // Brand words are whole words: a purchase is no Chase.
        {"x.example", password + "<p>Act fast to finish your purchase</p>", "", "password_urgent"},
        {"x.example", password + "<p>Act fast, Chase customer</p>", "",
         "brand_mismatch,password_urgent"},
        {"chase-help.example", password + "<p>Act fast, Chase customer</p>", "", "password_urgent"},
        {"cdn.x.example", password + "Act fast", "", ""},
        {"localhost", password + "Act fast", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.page + " " + c.title);
        const std::optional<sense::DeceptionHit> hit = face(c.host, c.page, c.title);
        // Turns no hit into an empty string, so that one comparison serves both kinds of row.
        EXPECT_EQ(hit ? hit->why : std::string(), c.why);
    }
    const std::optional<sense::DeceptionHit> sideload = face("x.example", "<p>sideload it</p>");
    ASSERT_TRUE(sideload);
    // One phrase yields two functions, with the more specific one first.
    EXPECT_EQ(sideload->functions, (std::vector<std::string>{"sideload", "download"}));
}

TEST(Wall, BrandWordsAreWholeWords) {
    struct Case {
        std::string_view text;
        std::string brand;
    };
    // "purchase" and "otherwise" end in chase and wise but must find nothing. Case does not
    // matter, as "wise" gives "Wise", and the run-together "WellsFargo" still gives the spaced
    // brand name.
    const Case cases[] = {
        {"Complete your purchase", ""},   {"otherwise metropolitan", ""},
        {"Sign in with Chase.", "Chase"}, {"Your Bank of America card", "Bank of America"},
        {"wise transfer", "Wise"},        {"WellsFargo online", "Wells Fargo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(brand_in_text(c.text), c.brand);
    }
    // The trailing dot is ignored and the label just before the last one is taken: from www, a-b,
    // c and example that is "c". A name with a single label is returned as it is.
    EXPECT_EQ(registered_label("www.a-b.c.example."), "c");
    EXPECT_EQ(registered_label("solo"), "solo");
}

TEST(Wall, HiddenTrackersSkipTheAskedHostAndRepeats) {
    // The first script gives pixel.shop.example, and the image after it repeats that host through
    // an address without a scheme. The link and the ping to shop.example name the asked host.
    // metrics.other.example comes from an image, while the hosts of the last two links are not
    // listed.
    const std::string page =
        R"(<script src="https://pixel.shop.example/p.js"></script>)"
        R"(<img src="//pixel.shop.example/i.gif"><a href="https://shop.example/">)"
        R"(<img src="https://metrics.other.example/c?x=1" ping="https://shop.example/p">)"
        R"(<a href="https://blog.other.example/read">)"
        R"(<a href="https://metrics.frag.example/#x">)";
    // Only the exact asked host is skipped: its subdomain pixel.shop.example still counts as a
    // tracker.
    EXPECT_EQ(hidden_trackers("shop.example", page),
              (std::vector<std::string>{"pixel.shop.example", "metrics.other.example"}));
    // The third argument caps the list, and the host found first on the page is the one that
    // stays.
    EXPECT_EQ(hidden_trackers("shop.example", page, 1),
              std::vector<std::string>{"pixel.shop.example"});
}

TEST(Wall, PageHosts) {
    // Capital letters, a leading www and a trailing dot do not stop a name from being a page host.
    for (const std::string_view host : {"shop.example", "www.Bank.example."})
        EXPECT_TRUE(page_host(host)) << host;
    // Refused are an empty name, a name without a dot, hosts whose first label is static or api,
    // and names ending in demo or invalid.
    for (const std::string_view host :
         {"", "intranet", "static.shop.example", "api.shop.example", "practice.demo", "x.invalid"})
        EXPECT_FALSE(page_host(host)) << host;
}

}  // namespace
}  // namespace kiv::moment
