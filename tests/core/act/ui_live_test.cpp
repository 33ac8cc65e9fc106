// The UI revision stamp, the page stamping and the watcher's step.
#include "core/act/ui_live.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/test_data.h"

namespace kiv::act::ui_live {
namespace {
namespace fs = std::filesystem;

// Binary mode writes the text byte for byte. The stream is a temporary, so the file is closed by
// the end of the statement and complete before the next scan.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The revision belongs to the process, not to a test. The "live=0" texts below hold only while
// nothing has scanned yet, so this test has to run before those that call `refresh()` or
// `check_for_change()`.
TEST(UiLive, StampsStaticLinksAndAddsTheScriptOnce) {
    EXPECT_EQ(revision(), "0");  // before the first scan
    struct Case {
        const char* name;
        std::string page;
        std::string stamped;
    };
    // The old query is replaced whole, "?x=1" as well as "?v=old". The script goes before
    // "</body>", or at the very end when there is none, and a page that already links it gets only
    // the new stamp.
    const Case cases[] = {
        {"double quotes, before the body's end",
         R"(<link href="/static/a.css"><body><img src="/static/i.png?x=1"></body>)",
         R"(<link href="/static/a.css?live=0"><body><img src="/static/i.png?live=0">)"
         "<script src=\"/static/js/ui-live.js?live=0\" defer></script>\n</body>"},
        {"single quotes with an old query", "<script src='/static/app.js?v=old'></script>",
         "<script src='/static/app.js?live=0'></script>"
         "<script src=\"/static/js/ui-live.js?live=0\" defer></script>"},
        {"api paths and other sites untouched",
         R"(<a href="/api/health">h</a><a href="https://example.com/static/x">x</a>)",
         R"(<a href="/api/health">h</a><a href="https://example.com/static/x">x</a>)"
         "<script src=\"/static/js/ui-live.js?live=0\" defer></script>"},
        {"upper-case names untouched", R"(<IMG SRC="/static/i.png">)",
         R"(<IMG SRC="/static/i.png">)"
         "<script src=\"/static/js/ui-live.js?live=0\" defer></script>"},
        {"already live", R"(<body><script src="/static/js/ui-live.js?live=9"></script></body>)",
         R"(<body><script src="/static/js/ui-live.js?live=0"></script></body>)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stamp_html(c.page), c.stamped);
    }
    // A revision passed in takes the place of the current one, in the links and in the script.
    EXPECT_EQ(stamp_html(R"(<a href="/static/x">)", "3-42"),
              R"(<a href="/static/x?live=3-42">)"
              "<script src=\"/static/js/ui-live.js?live=3-42\" defer></script>");
}

TEST(UiLive, RevisionFollowsPageFilesAndSkipsEditorAndCacheFiles) {
    const fs::path root = test::scratch_dir() / "static";
    write_file(root / "index.html", "a");
    write_file(root / "js" / "app.js", "b");
    set_watched_roots({root});
    std::vector<std::string> heard;
    // The listener refers to the local `heard`, so it must not be called once the test has ended.
    const ListenerId id = add_listener([&](const std::string& rev) { heard.push_back(rev); });
    // An empty function is not registered and gives id 0.
    EXPECT_EQ(add_listener({}), 0u);

    // Sets the starting point for the checks that follow. The part before the dash counts the
    // files, two here: "index.html" and "js/app.js".
    const std::string first = refresh();
    EXPECT_TRUE(first.starts_with("2-")) << first;
    EXPECT_FALSE(check_for_change());

    // Files the watch skips change nothing.
    write_file(root / "index.html.swp", "x");
    write_file(root / "draft.tmp", "x");
    write_file(root / ".hidden", "x");
    write_file(root / "app.js.map", "x");
    write_file(root / "node_modules" / "lib.js", "x");
    write_file(root / ".git" / "HEAD", "x");
    EXPECT_EQ(fingerprint(), first);
    EXPECT_FALSE(check_for_change());
    EXPECT_TRUE(heard.empty());

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on one another: the second needs the "app.css" made by the first. It moves
    // the file's time by 5 s and leaves the content and the count of files alone, so the time must
    // be part of the revision.
    const Step steps[] = {
        {"file added", [&] { write_file(root / "app.css", "c"); }},
        {"file written",
         [&] {
             fs::last_write_time(root / "app.css",
                                 fs::last_write_time(root / "app.css") + std::chrono::seconds(5));
         }},
        {"file removed", [&] { fs::remove(root / "js" / "app.js"); }},
    };
    std::size_t calls = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string before = revision();
        step.change();
        EXPECT_TRUE(check_for_change());
        // Stops the test before `heard.back()` could read an empty list.
        ASSERT_EQ(heard.size(), ++calls);  // each listener once per change
        EXPECT_EQ(heard.back(), revision());
        EXPECT_NE(revision(), before);
    }
    remove_listener(id);
    write_file(root / "late.html", "d");
    // The change is still noticed after the listener is gone; only the call to it stops.
    EXPECT_TRUE(check_for_change());
    EXPECT_EQ(heard.size(), calls);
}

// The roots are passed in directly, so the watched roots set by another test play no part. A
// missing root counts as no files instead of failing.
TEST(UiLive, ARootThatIsMissingOrAFileCountsWhatItIs) {
    const fs::path file = test::scratch_dir() / "one.html";
    write_file(file, "x");
    EXPECT_EQ(fingerprint({test::scratch_dir() / "nothing-here"}), "0-0");
    EXPECT_TRUE(fingerprint({file}).starts_with("1-"));
}

}  // namespace
}  // namespace kiv::act::ui_live
