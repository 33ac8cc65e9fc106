// The interrupt policy: the toast contract of every category (may it toast, how long it
// silences its key) and the surface rule over hold classes, categories and quiet modes.
#include "core/moment/decide/interrupt_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::moment {
namespace {

TEST(InterruptPolicy, NormalizesCategoriesToInfoWhenNothingIsLeft) {
    EXPECT_EQ(normalize_category(""), "info");
    EXPECT_EQ(normalize_category(" \t\n"), "info");
    EXPECT_EQ(normalize_category("  Money "), "money");
    EXPECT_EQ(normalize_category("DNS_Block"), "dns_block");
}

struct ContractRow {
    std::string category;
    bool toasts;
    int cooldown;  // with the notifier's default of 300
};

TEST(InterruptPolicy, ToastContractOfEachCategory) {
    const ContractRow rows[] = {
        {"info", true, 180},
        {"site", true, 90},
        {"miner", true, 90},
        {"money", true, 45},
        {"stuck", true, 120},
        {"sensor", true, 120},
        {"malware", true, 90},
        {"visible", true, 120},
        {"ad", false, 300},
        {"ads", false, 300},
        {"custom", false, 300},
        {"anomaly", false, 300},
        {"tracker", false, 99999},
        {"dns_block", false, 300},
        {"proxy_block", false, 300},
        // Normalised first: none, blanks and case.
        {"", true, 180},
        {"   ", true, 180},
        {" Money ", true, 45},
        {"TRACKER", false, 99999},
        {"Malware", true, 90},
        // In neither set: never toasts, and waits the caller's default.
        {"browse", false, 300},
        {"cpu", false, 300},
        {"shop_soft", false, 300},
    };
    for (const ContractRow& row : rows) {
        SCOPED_TRACE("category '" + row.category + "'");
        EXPECT_EQ(can_toast(row.category), row.toasts);
        EXPECT_EQ(cooldown_seconds(row.category), row.cooldown);
    }
}

TEST(InterruptPolicy, EveryDeniedCategoryIsRefusedAndEveryAllowedOneMayToast) {
    for (std::string_view word : TOAST_DENY) EXPECT_FALSE(can_toast(word)) << word;
    for (std::string_view word : TOAST_ALLOW) EXPECT_TRUE(can_toast(word)) << word;
}

TEST(InterruptPolicy, CooldownOfACategoryOffTheTableIsTheCallersDefault) {
    EXPECT_EQ(cooldown_seconds("shop_soft", 60), 60);
    EXPECT_EQ(cooldown_seconds("money", 60), 45);
    EXPECT_EQ(cooldown_seconds("", 60), 180);
}

struct SurfaceRow {
    std::string hold_class;
    std::string category;
    std::string mode;
    std::string_view surface;
};

TEST(InterruptPolicy, SurfaceOfEachHoldClassCategoryAndMode) {
    const SurfaceRow rows[] = {
        // A money hold always asks; the money rule reads the class, not the category.
        {"money", "tracker", "soft", SURFACE_ASK},
        {" Money ", "", "", SURFACE_ASK},
        {"", "money", "soft", SURFACE_LOG},
        {"network", "money", "strict", SURFACE_LOG},
        // A site toasts only in the soft mode, which an empty mode means.
        {"site", "site", "soft", SURFACE_TOAST},
        {"site", "site", "", SURFACE_TOAST},
        {"site", "site", "normal", SURFACE_ASK},
        {"site", "site", " STRICT ", SURFACE_ASK},
        // A word that is no mode is neither soft nor strict.
        {"site", "site", "loud", SURFACE_ASK},
        {"agent", "agent", "loud", SURFACE_LOG},
        // A whisper toasts when its category may; malware the feed whispers toasts.
        {"whisper", "malware", "soft", SURFACE_TOAST},
        {"whisper", "miner", "strict", SURFACE_TOAST},
        {"whisper", "tracker", "soft", SURFACE_LOG},
        {"whisper", "browse", "soft", SURFACE_LOG},
        {"whisper", "", "soft", SURFACE_TOAST},
        // An attack, or malware outside a whisper, is only listed.
        {"attack", "money", "strict", SURFACE_LOG},
        {"network", "malware", "soft", SURFACE_LOG},
        {"sensor", "miner", "soft", SURFACE_LOG},
        {"sensor", "sensor", "soft", SURFACE_TOAST},
        {"sensor", "sensor", "strict", SURFACE_TOAST},
        {"agent", "agent", "strict", SURFACE_ASK},
        {"agent", "agent", "normal", SURFACE_LOG},
        {"agent", "agent", "soft", SURFACE_LOG},
        // Then the category rules.
        {"network", "tracker", "strict", SURFACE_LOG},
        {"network", "ad", "strict", SURFACE_LOG},
        {"network", "ADS", "strict", SURFACE_LOG},
        {"network", "custom", "strict", SURFACE_ASK},
        {"network", "anomaly", "strict", SURFACE_ASK},
        {"network", "custom", "normal", SURFACE_LOG},
        {"network", "custom", "soft", SURFACE_LOG},
        {"network", "anomaly", "", SURFACE_LOG},
        {"network", "info", "strict", SURFACE_LOG},
        {"", "", "", SURFACE_LOG},
    };
    for (const SurfaceRow& row : rows) {
        SCOPED_TRACE("class '" + row.hold_class + "', category '" + row.category + "', mode '" +
                     row.mode + "'");
        EXPECT_EQ(surface_for(row.hold_class, row.category, row.mode), row.surface);
    }
}

}  // namespace
}  // namespace kiv::moment
