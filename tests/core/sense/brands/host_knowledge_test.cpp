// The host-knowledge seam: the absent answers without a package, an installed package's own
// answers, a failing package read as absent, and a package kept alive by the caller that holds
// it while another is put in use.
#include "core/sense/brands/host_knowledge.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kiv::sense {
namespace {

// The first test, the removal and the failing package share these checks. Optional answers must be
// nullopt and yes-or-no answers false. KnowingPackage would give a different answer to five of the
// six questions, so a package still in use shows up here.
void expect_absent_answers(const HostKnowledge& knowledge) {
    EXPECT_EQ(knowledge.see("https://shop.example/pay"), std::nullopt);
    EXPECT_FALSE(knowledge.cdn("cdn.example"));
    EXPECT_FALSE(knowledge.tracker("pixel.example"));
    EXPECT_EQ(knowledge.host("https://shop.example/pay"), std::nullopt);
    EXPECT_EQ(knowledge.track_url("https://pixel.example/t.gif"), std::nullopt);
    EXPECT_FALSE(knowledge.game("cheats.example"));
}

// Knows one of each kind of host.
class KnowingPackage final : public HostKnowledge {
public:
    std::optional<PageSee> see(std::string_view address) const override {
        // The whole address has to match, so the same host with a path gets nullopt.
        if (address != "https://front.example/") return std::nullopt;
        return PageSee{.scam = true, .who = "behind.example", .glass = true};
    }
    bool cdn(std::string_view host) const override { return host == "cdn.example"; }
    bool tracker(std::string_view host) const override { return host == "pixel.example"; }
    std::optional<std::string> host(std::string_view address) const override {
        return std::string(address.substr(address.find("//") + 2));
    }
    std::optional<bool> track_url(std::string_view address) const override {
        // A value comes back for every address, so a test can tell a plain false from the absent
        // nullopt.
        return address.find("pixel") != std::string_view::npos;
    }
    bool game(std::string_view host) const override { return host == "cheats.example"; }
};

// Some answers throw a std::exception type and others a bare int, so catching std::exception alone
// would not be enough to turn each failure into the absent answer.
class ThrowingPackage final : public HostKnowledge {
public:
    std::optional<PageSee> see(std::string_view) const override { throw std::runtime_error("x"); }
    bool cdn(std::string_view) const override { throw std::runtime_error("x"); }
    bool tracker(std::string_view) const override { throw 7; }
    std::optional<std::string> host(std::string_view) const override {
        throw std::runtime_error("x");
    }
    std::optional<bool> track_url(std::string_view) const override { throw 7; }
    bool game(std::string_view) const override { throw std::runtime_error("x"); }
};

TEST(HostKnowledge, WithoutAPackageEveryAnswerIsTheAbsentOne) {
    // The result is dereferenced with no package in use, so host_knowledge() has to hand out an
    // object even then, not null.
    expect_absent_answers(*host_knowledge());
}

TEST(HostKnowledge, AnInstalledPackageAnswersUntilItIsRemoved) {
    use_host_knowledge(std::make_shared<KnowingPackage>());
    const auto knowledge = host_knowledge();
    const std::optional<PageSee> look = knowledge->see("https://front.example/");
    ASSERT_TRUE(look.has_value());
    EXPECT_TRUE(look->scam);
    EXPECT_EQ(look->who, "behind.example");
    EXPECT_TRUE(look->glass);
    EXPECT_EQ(knowledge->see("https://other.example/"), std::nullopt);
    EXPECT_TRUE(knowledge->cdn("cdn.example"));
    EXPECT_FALSE(knowledge->cdn("shop.example"));
    EXPECT_TRUE(knowledge->tracker("pixel.example"));
    EXPECT_EQ(knowledge->host("https://shop.example"), "shop.example");
    EXPECT_EQ(knowledge->track_url("https://pixel.example/t.gif"), true);
    // Comparing with false passes only for an optional that holds false. A nullopt would fail
    // here.
    EXPECT_EQ(knowledge->track_url("https://shop.example/"), false);
    EXPECT_TRUE(knowledge->game("cheats.example"));

    // Null takes the package out of use, which also keeps it from reaching later tests in the same
    // process.
    use_host_knowledge(nullptr);
    expect_absent_answers(*host_knowledge());
}

TEST(HostKnowledge, APackageThatFailsAnswersAsAnAbsentOne) {
    use_host_knowledge(std::make_shared<ThrowingPackage>());
    expect_absent_answers(*host_knowledge());
}

TEST(HostKnowledge, ACallerKeepsThePackageItHoldsWhenAnotherIsPutInUse) {
    auto package = std::make_shared<KnowingPackage>();
    // A weak pointer watches the package without owning it. The move below gives up the test's own
    // share, so once null is put in use, only what "held" owns can keep the package alive.
    const std::weak_ptr<KnowingPackage> watch = package;
    use_host_knowledge(std::move(package));
    const auto held = host_knowledge();
    use_host_knowledge(nullptr);
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(held->cdn("cdn.example"));
    expect_absent_answers(*host_knowledge());
}

}  // namespace
}  // namespace kiv::sense
