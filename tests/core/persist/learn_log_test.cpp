/*
 * Writes notes through whichever store is bound and reads them back as activity rows. The tests
 * wait on flush() before reading, since notes pass through the store's queue first.
 */
#include "core/persist/learn_log.h"

#include <gtest/gtest.h>

#include "core/persist/event_store.h"
#include "core/persist/event_store_support.h"

namespace kiv::persist {
namespace {

TEST(LearnLog, WritesNothingUnboundOrWithoutAKind) {
    note("quiet_fix");  // nothing bound yet
    std::shared_ptr<EventStore> store = test::open_store();
    persist::bind(store);
    // A kind made of blanks is dropped even with a store bound, so the log is still empty after
    // the flush.
    note("   ");
    store->flush().get();
    EXPECT_TRUE(store->get_recent_activities().get().empty());
    persist::bind(nullptr);
    note("quiet_fix");
    // The test's own pointer keeps the store alive after unbinding, so its queue can still be
    // asked.
    EXPECT_EQ(store->queued(), 0u);
}

TEST(LearnLog, WritesOneLearnRowWithCutValues) {
    std::shared_ptr<EventStore> store = test::open_store();
    persist::bind(store);
    note("quiet_fix");
    Json extra = Json::object();
    extra["reason"] = std::string(100, 'r');
    extra[std::string(30, 'k')] = "v";
    extra["empty"] = "";
    extra["none"] = nullptr;
    extra["zero"] = 0;
    extra["place"] = "Z\xc3\xbcrich";
    note("  trust_site  ", "shop.example", extra);
    store->flush().get();

    const auto rows = store->get_recent_activities({.limit = 10}).get();
    // Nothing below relies on the order of the two rows; they are told apart by kind.
    ASSERT_EQ(rows.size(), 2u);
    const EventRow& plain = rows[0].details["kind"] == "quiet_fix" ? rows[0] : rows[1];
    const EventRow& full = rows[0].details["kind"] == "quiet_fix" ? rows[1] : rows[0];
    EXPECT_EQ(plain.type, "kiv_learn");
    EXPECT_EQ(plain.domain, "this-pc");
    EXPECT_EQ(plain.category, "learn");
    EXPECT_EQ(plain.client_ip, "local");
    EXPECT_EQ(plain.details, (Json{{"kind", "quiet_fix"}}));

    EXPECT_EQ(full.domain, "shop.example");
    // Six extras went in and four came out beside kind: the empty string and the null are left
    // out, while 0 stays as the text "0".
    EXPECT_EQ(full.details.size(), 5u);
    EXPECT_EQ(full.details["kind"], "trust_site");
    EXPECT_EQ(full.details["reason"], std::string(80, 'r'));
    EXPECT_EQ(full.details[std::string(24, 'k')], "v");
    EXPECT_EQ(full.details["zero"], "0");
    EXPECT_EQ(full.details["place"], "Z\xc3\xbcrich");
}

}  // namespace
}  // namespace kiv::persist
