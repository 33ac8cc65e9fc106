// The troubleshooting report against its golden text: the keys in record order, two spaces a
// level, the person's note in any script written as it is; and the note's trim and cut.
#include "core/act/report_now.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/json_keys.h"

namespace kiv::act {
namespace {

// Binary mode keeps line ends as they are in the file, since the text is compared byte for byte. A
// file that cannot be opened gives an empty string, which the caller has to check for.
std::string fixture(const char* name) {
    std::ifstream in(std::string(KIV_FIXTURES) + "/report_now/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReportNow, TheBundleMatchesItsGoldenText) {
    // The report carries an "at" field, so the clock is pinned to keep the text the same on each
    // run.
    test::FakeClock clock(1766318400.75);
    const Json board = {
        {"ok", true},
        {"overall",
         {{"watching", false},
          {"status", "heads_up"},
          {"headline", "Kiv needs a quick fix."},
          {"pending_checks", 0}}},
        {"os_privacy",
         {{"scope", "windows_os"}, {"layers_on", 0}, {"headline", "Kiv covers part of this PC."}}},
        {"troubleshoot",
         {{"ok", false},
          {"headline", "Kiv needs a quick fix."},
          {"steps", Json::array({"Quit Kiv from the tray and open it again."})},
          {"report_ready", true}}}};
    const TroubleReport report = build_report("  Не работает · 🙂 \n",
                                              board_parts(board), trackers::ExtendedHealth{});
    const std::string golden = fixture("bundle.json");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(bundle_text(report), golden);
    // Comparing parsed values ignores spacing. If only the check above fails, the layout differs
    // and not the content.
    EXPECT_EQ(Json::parse(golden), report.to_json());
}

TEST(ReportNow, TheNoteIsTrimmedAndCutAndMissingSectionsAreEmptyMaps) {
    struct Case {
        std::string note;
        std::string kept;
    };
    // The second note is 606 characters, trimmed to 600 and then cut to 500. The third is 500
    // characters but 501 bytes in UTF-8 and is kept whole, so the limit counts characters; a cut
    // at 500 bytes would split the last letter.
    const std::vector<Case> cases = {
        {"", ""},
        {"   " + std::string(600, 'n') + "   ", std::string(500, 'n')},
        {std::string(499, 'n') + "ж", std::string(499, 'n') + "ж"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note.size());
        // "overall" has the wrong type and the other two sections are absent. Both cases must give
        // an empty map, so a reader of the report finds every key.
        const TroubleReport report =
            build_report(c.note, board_parts(Json{{"overall", "not a map"}}), {});
        EXPECT_EQ(report.user_note, c.kept);
        const Json json = report.to_json();
        EXPECT_EQ(json["overall"], Json::object());
        EXPECT_EQ(json["os_privacy"], Json::object());
        EXPECT_EQ(json["troubleshoot"], Json::object());
        EXPECT_EQ(test::keys_of(json),
                  (std::vector<std::string>{"product", "version", "at", "overall", "health",
                                            "os_privacy", "troubleshoot", "user_note", "honest"}));
    }
}

}  // namespace
}  // namespace kiv::act
