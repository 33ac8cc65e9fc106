/*
 * Runs a table of raw inputs through read_site_name and compares ok(), host and refusal for each
 * row. A taken input comes back as a lower-case ASCII host, without outer spaces, scheme,
 * credentials, port, path or trailing dot. A refused input leaves host empty and gets one of two
 * sentences, which tell a public suffix apart from text that is no host name at all.
 */
#include "core/trackers/lists/site_name.h"

#include <string>

#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

TEST(SiteName, TakesSitesAndSaysWhyOtherNamesAreNone) {
    // A DNS label may hold at most 63 bytes, so these two sit on either side of the limit: the
    // first is taken with .example after it, the second is refused.
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    const struct {
        std::string given;
        std::string host;     // when taken
        std::string refusal;  // when refused
    } cases[] = {
        {" Shop.Example. ", "shop.example", ""},
        {"shop.co.uk", "shop.co.uk", ""},
        {"Bücher.example", "xn--bcher-kva.example", ""},
        {"3com.com", "3com.com", ""},
        {label63 + ".example", label63 + ".example", ""},
        {"https://www.example.com/path", "www.example.com", ""},
        {"HTTP://user:pw@Sub.Example.org.:8080/x?y#z", "sub.example.org", ""},
        {"com", "", "That is a public suffix, not a site: com"},
        {"CO.UK.", "", "That is a public suffix, not a site: co.uk"},
        {"github.io", "", "That is a public suffix, not a site: github.io"},
        {"localhost", "", "That is a public suffix, not a site: localhost"},
        {"https://co.uk/", "", "That is a public suffix, not a site: co.uk"},
        {"a..b", "", "Not a host name: a..b"},
        {"8.8.8.8", "", "Not a host name: 8.8.8.8"},
        {"0x7f.0x1", "", "Not a host name: 0x7f.0x1"},
        {"http://8.8.8.8/", "", "Not a host name: 8.8.8.8"},
        {"http://[::1]/", "", "Not a host name: ::1"},
        {"has space.example", "", "Not a host name: has space.example"},
        {"a/b.example", "", "Not a host name: a/b.example"},
        {"\x01\x7f.example", "", "Not a host name: \x01\x7f.example"},
        // Folding would drop the byte with no A-label and leave shop.example.
        {"shop\xff.example", "", "Not a host name: shop\xff.example"},
        {label64 + ".example", "", "Not a host name: " + label64 + ".example"},
        {"https://", "", "Not a host name: https://"},
        {"   ", "", "Not a host name: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const SiteName site = read_site_name(c.given);
        // A row fills in either host or refusal, so an empty expected refusal also means that the
        // input is taken. A new row has to keep one of the two empty.
        EXPECT_EQ(site.ok(), c.refusal.empty());
        EXPECT_EQ(site.host, c.host);
        EXPECT_EQ(site.refusal, c.refusal);
    }
}

}  // namespace
}  // namespace kiv::trackers
