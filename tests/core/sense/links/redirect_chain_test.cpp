// The hops of a followed link: which hops count as sites, the chain's depth and hit, and the
// escape from the site the link started on, with and without a claimed brand.
#include "core/sense/links/redirect_chain.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/sense/brands/host_knowledge.h"

namespace kiv::sense {
namespace {

using Strings = std::vector<std::string>;

// Eight hops leave two sites. The first two are both shop.example once case, final dot and www are
// gone. The cdn and telemetry hosts are skipped for their first label. a.b.co.uk reduces to
// b.co.uk, because co.uk is a public suffix, and so equals the last hop. localhost and the empty
// host have no site.
TEST(RedirectChain, CountsEachSiteOnceAndSkipsServiceHosts) {
    const Strings hops = {"Shop.Example.",
                          "www.shop.example",
                          "cdn.hop.example",
                          "telemetry.other.example",
                          "a.b.co.uk",
                          "localhost",
                          "",
                          "b.co.uk"};
    EXPECT_EQ(distinct_apexes(hops), (Strings{"shop.example", "b.co.uk"}));
    EXPECT_EQ(distinct_apexes({}), Strings{});
}

// A hit needs three different sites or a fetch that gave up on too many hops. The number in the
// signal is the depth but at least 3, so giving up after two sites still reads redirect_chain:3,
// while giving up after five reads redirect_chain:5.
TEST(RedirectChain, DepthAndHitTable) {
    struct Case {
        const char* name;
        Strings hops;
        std::string error;
        // The caller can report the give-up here or through the error text "too_many_hops"; either
        // one is enough, and other errors do not count.
        bool too_many_hops;
        // Counts different sites and not hops: a.example, b.example, a.example is a depth of 2.
        int depth;
        std::string signal;  // empty: no hit
    };
    const Case cases[] = {
        {"three sites", {"a.example", "b.example", "c.example"}, "", false, 3, "redirect_chain:3"},
        {"www and service hops are not more sites",
         {"www.a.example", "a.example", "cdn.z.example", "static.y.example", "b.example",
          "img.x.example", "c.example"},
         "",
         false,
         3,
         "redirect_chain:3"},
        {"four sites",
         {"a.example", "b.example", "c.example", "d.example"},
         "",
         false,
         4,
         "redirect_chain:4"},
        {"two sites", {"a.example", "b.example", "a.example"}, "", false, 2, ""},
        {"the fetch gave up after two sites",
         {"a.example", "b.example"},
         "too_many_hops",
         false,
         2,
         "redirect_chain:3"},
        {"the caller says it gave up", {"a.example"}, "", true, 1, "redirect_chain:3"},
        {"gave up after five sites",
         {"a.example", "b.example", "c.example", "d.example", "e.example"},
         "too_many_hops",
         false,
         5,
         "redirect_chain:5"},
        {"another error is no chain", {"a.example", "b.example"}, "fetch_failed", false, 2, ""},
        {"no hops", {}, "", false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RedirectChainResult out = chain_depth(c.hops, c.error, c.too_many_hops);
        EXPECT_EQ(out.depth, c.depth);
        EXPECT_EQ(out.signal, c.signal);
        // The depth is the number of sites listed, also when the signal shows the higher floor of
        // 3.
        EXPECT_EQ(out.apexes.size(), static_cast<std::size_t>(c.depth));
        const bool hit = !c.signal.empty();
        EXPECT_EQ(out.hits, hit);
        EXPECT_EQ(out.too_many_hops, c.too_many_hops || c.error == "too_many_hops");
        // The points are flat: a chain of five sites scores the same as one of three.
        EXPECT_EQ(out.score_delta, hit ? 12 : 0);
        EXPECT_EQ(out.rail_points, hit ? 14 : 0);
        EXPECT_EQ(out.soft_line,
                  hit ? "This link bounced across several sites before it landed." : "");
        EXPECT_EQ(out.plain, out.soft_line);
    }
}

// Calls every host under "net.example" a content network and "track.example" a tracker.
class NetPackage final : public HostKnowledge {
public:
    std::optional<PageSee> see(std::string_view) const override { return std::nullopt; }
    bool cdn(std::string_view host) const override { return host.ends_with("net.example"); }
    bool tracker(std::string_view host) const override { return host == "track.example"; }
    // Apart from cdn() and tracker(), the answers are empty or false, so a change in the counted
    // sites can come from those two alone.
    std::optional<std::string> host(std::string_view) const override { return std::nullopt; }
    std::optional<bool> track_url(std::string_view) const override { return std::nullopt; }
    bool game(std::string_view) const override { return false; }
};

TEST(RedirectChain, HostsThePackageCallsNetworksOrTrackersAreNoSites) {
    const Strings hops = {"a.example", "edge.net.example", "track.example", "b.example"};
    // Without the package the same hops count as four sites, which shows that the later drop to
    // two is the package's doing.
    EXPECT_EQ(distinct_apexes(hops).size(), 4u);
    // distinct_apexes() takes no package as an argument, so the one set here is shared state that
    // outlives this call.
    use_host_knowledge(std::make_shared<NetPackage>());
    EXPECT_EQ(distinct_apexes(hops), (Strings{"a.example", "b.example"}));
    // Takes the package away again, or later tests in this process would count sites with it. The
    // check before it is an EXPECT, so this line is reached even when that check fails.
    use_host_knowledge(nullptr);
}

// An escape needs both ends and two different sites. Without a claimed brand it also needs
// evidence: two sites in the hops, or a start that is a trusted name or a lookalike of one. With a
// claimed brand, a final site that does not carry the brand is enough, even with no hops.
TEST(RedirectEscape, Table) {
    struct Case {
        const char* name;
        std::string start;
        std::string final;
        // The name the link claims to belong to, or empty for no claim. Case and blanks do not
        // matter: "Pay Pal" is found in pay-pal.example.
        std::string brand;
        Strings hops;
        std::string signal;  // empty: no hit
    };
    // The first row shows that only the two ends decide whether the site was left: the hops pass
    // through x.example and y.example, but the link comes back to shop.example. The rows with a
    // lone or missing hop show that an unknown start alone is not enough.
    const Case cases[] = {
        {"same site however many hops",
         "a.shop.example",
         "shop.example",
         "",
         {"shop.example", "x.example", "y.example", "shop.example"},
         ""},
        {"two sites in the hops",
         "start.example",
         "land.example",
         "",
         {"start.example", "land.example"},
         "redirect_escape:start.example->land.example"},
        {"one site in the hops from an unknown start",
         "start.example",
         "land.example",
         "",
         {"land.example"},
         ""},
        {"no hops from an unknown start", "start.example", "land.example", "", {}, ""},
        {"no hops from a trusted tail",
         "www.paypal.com",
         "land.example",
         "",
         {},
         "redirect_escape:paypal.com->land.example"},
        {"no hops from a lookalike",
         "paypa1-login.com",
         "land.example",
         "",
         {},
         "redirect_escape:paypa1-login.com->land.example"},
        {"the claimed brand is in the final site",
         "start.example",
         "pay-pal.example",
         "Pay Pal",
         {},
         ""},
        {"the final host is a lookalike of the claimed brand",
         "start.example",
         "paypa1-login.com",
         "paypal",
         {},
         ""},
        {"the final host is not the claimed brand",
         "start.example",
         "land.example",
         "PayPal",
         {},
         "redirect_escape:start.example->land.example"},
        {"a service label does not hide an end",
         "cdn.start.example",
         "land.example",
         "",
         {"start.example", "land.example"},
         "redirect_escape:start.example->land.example"},
        {"no start", "", "land.example", "", {"a.example", "b.example"}, ""},
        {"no final", "start.example", "", "", {"a.example", "b.example"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RedirectEscapeResult out = redirect_escape(c.start, c.final, c.brand, c.hops);
        const bool hit = !c.signal.empty();
        EXPECT_EQ(out.hits, hit);
        EXPECT_EQ(out.signal, c.signal);
        EXPECT_EQ(out.score_delta, hit ? 22 : 0);
        EXPECT_EQ(out.soft_line,
                  hit ? "This link left the site it claimed and landed somewhere else." : "");
        EXPECT_EQ(out.plain, out.soft_line);
    }
    // Brand and hops can be left out. The ends are still reported, reduced to their sites:
    // Login.Shop.Example becomes shop.example.
    const RedirectEscapeResult sites = redirect_escape("Login.Shop.Example", "www.land.example");
    EXPECT_EQ(sites.start, "shop.example");
    EXPECT_EQ(sites.final, "land.example");
}

}  // namespace
}  // namespace kiv::sense
