// The shape of a look: which fields it keeps, its key and its stored text.
#include "core/sense/trap/trap_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

namespace kiv::sense {
namespace {

TEST(TrapShape, KeepsOnlyThePlainFieldsOfALookWithoutItsHost) {
    TrapLook look;
    look.host = "shop.example";
    look.forgotten = true;
    look.how = "clipboard";
    look.ask = "pay";
    // The texts could_not_see and tracker_outs count as no value, just like an empty one, so these
    // three fields drop out of the shape.
    look.audience = "could_not_see";
    look.hide = "tracker_outs";
    look.status = "";
    look.intents = {"pay", "login"};
    look.learned = true;

    const TrapShape shape = TrapShape::of(look);
    // The host and the forgotten mark are missing on purpose: a shape has to fit other hosts too.
    // The source was never set above and is the look's default.
    EXPECT_EQ(shape.json_text(),
              R"({"source": "visit", "how": "clipboard", "ask": "pay", "learned": true, )"
              R"("intents": ["pay", "login"]})");
    EXPECT_TRUE(TrapShape::of(TrapLook{.source = "could_not_see", .hide = "tracker_outs"}).empty());
}

TEST(TrapShape, KeysNameEachFieldInOrderOfName) {
    const TrapShape shape{.source = "visit",
                          .ask = "pay",
                          .why_place = "clone",
                          .learned = true,
                          .intents = {"pay", "login"}};
    // Keys sort the fields by name, while json_text keeps the struct's order, with source first.
    // Stored rows are found by this exact text, so changing its form would orphan them.
    EXPECT_EQ(shape_key(shape),
              "ask:pay|intents:['pay', 'login']|learned:True|source:visit|why_place:clone");
    EXPECT_EQ(shape_key(TrapShape{.status = "could_not_see"}), "");
}

TEST(TrapShape, ValuesThatLookLikeSeparatorsNeverShareAKey) {
    // Each pair would give one text if values were written unescaped.
    const std::vector<std::pair<TrapShape, TrapShape>> pairs = {
        {TrapShape{.how = "a|how:c"}, TrapShape{.ask = "x"}},
        {TrapShape{.ask = "a|how:c"}, TrapShape{.how = "c", .ask = "a"}},
        {TrapShape{.ask = "a\\|how:c"}, TrapShape{.how = "c", .ask = "a\\"}},
        {TrapShape{.intents = {"a', 'b"}}, TrapShape{.intents = {"a", "b"}}},
    };
    for (const auto& [one, other] : pairs) {
        SCOPED_TRACE(shape_key(one));
        EXPECT_NE(shape_key(one), shape_key(other));
    }
    EXPECT_EQ(shape_key(TrapShape{.ask = "a|b"}), "ask:a\\|b");
}

TEST(TrapShape, LongKeysEndInAHashOfTheWholeTextInsteadOfBeingCut) {
    // With "audience:" in front, each key would run to 310 characters and differ only in the last,
    // so the hash has to cover the whole text.
    const std::string long_name(300, 'a');
    const TrapShape one{.audience = long_name + "1"};
    const TrapShape other{.audience = long_name + "2"};
    const std::string key = shape_key(one);
    EXPECT_NE(key, shape_key(other));
    EXPECT_LE(utf8_length(key), SHAPE_KEY_TEXT_MAX);
    EXPECT_TRUE(key.starts_with("audience:aaaa")) << key;
    // The same shape must give the same key each time, or its stored row could not be found again.
    EXPECT_EQ(key, shape_key(one));

    // A key that fits, counted in characters rather than bytes, is written whole.
    const std::string umlauts = [] {
        std::string text;
        // These two bytes are one character in UTF-8, so the key has 9 + 231 = 240 characters but
        // 471 bytes. A limit counted in bytes would shorten it.
        for (int i = 0; i < 231; ++i) text += "\xc3\xbc";
        return text;
    }();
    EXPECT_EQ(shape_key(TrapShape{.audience = umlauts}), "audience:" + umlauts);
}

TEST(TrapShape, ReadsStoredTextBackOrRefusesIt) {
    const TrapShape shape{.how = "clipboard", .ask = "pay", .audience = "Z\xc3\xbcrich"};
    EXPECT_EQ(shape.json_text(),
              "{\"how\": \"clipboard\", \"ask\": \"pay\", \"audience\": \"Z\xc3\xbcrich\"}");
    EXPECT_EQ(TrapShape::from_json(shape.to_json()), shape);

    // Text that is no object, or a known field of the wrong type, refuses the whole text instead
    // of dropping just that field.
    const std::vector<std::string> refused = {R"([1, 2])", R"({"ask": 3})", R"({"intents": "pay"})",
                                              R"({"intents": [1]})", R"({"learned": "yes"})"};
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TrapShape::from_json(*parse_json(text)));
    }
    // A field the shape does not know is ignored whatever its type, and could_not_see is dropped
    // on reading as well, so only ask is left.
    const auto read = TrapShape::from_json(
        *parse_json(R"({"ask": "pay", "route": {"x": 1}, "hide": "could_not_see"})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (TrapShape{.ask = "pay"}));
}

}  // namespace
}  // namespace kiv::sense
