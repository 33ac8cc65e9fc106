/*
 * Checks how block list sources are named, registered, stored and used as backups. A registry
 * starts from settings, then its file, then backup seeds; a registration passes the name rule, the
 * URL check and a feed gate before the row is saved to sources.json, and a failed save takes the
 * row back. Backup rows later supply hosts to merge_backups_into, which fills a set up to a floor
 * and notes the counts in the registry. Many tests read the file again to compare it with the rows
 * in memory. The last tests cover the built-in tracker table.
 */
#include "core/trackers/lists/source_registry.h"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/builtin_trackers.h"
#include "core/trackers/lists/list_guards.h"
#include "platform/atomic_file.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::trackers {

// GoogleTest finds this by argument-dependent lookup when a comparison of rows fails, so it has to
// stand in the namespace of BlocklistSource and not in the unnamed one below. The row is printed
// as a one-row sources file, which shows its fields by their file keys.
void PrintTo(const BlocklistSource& row, std::ostream* out) {
    *out << sources_file_text(std::vector<BlocklistSource>{row});
}

namespace {
namespace fs = std::filesystem;

// No such file exists, so a registry given this path gets no seeds and its rows come from the
// settings and the sources file alone.
const fs::path NO_BACKUPS = "/nonexistent/backup_sources.json";

fs::path sources_path() { return test::data_dir() / "blocklists" / "sources.json"; }

// ASSERT_TRUE needs a function that returns void, and a failure leaves this helper but not the
// test that called it. The parent folder is made first because the write needs it to exist.
void write_text(const fs::path& path, const std::string& text) {
    ASSERT_TRUE(make_private_dirs(path.parent_path()));
    ASSERT_TRUE(write_file_atomic(path, text).ok());
}

// Keeps the order of the rows, so comparing the result checks the order as well as which rows are
// there.
std::vector<std::string> names_of(const std::vector<BlocklistSource>& rows) {
    std::vector<std::string> names;
    for (const BlocklistSource& row : rows) names.push_back(row.name);
    return names;
}

// Builds a gate that gives the same answer for any URL. The counter is held by pointer, so it must
// outlive the gate and its copies; without a counter the calls go uncounted.
FeedGate gate_saying(FeedGateAnswer answer, int* calls = nullptr) {
    return [answer, calls](std::string_view) {
        if (calls != nullptr) ++*calls;
        return answer;
    };
}
const FeedGate ALLOW = gate_saying({.verdict = FeedGateAnswer::Verdict::allowed});

// Foreign characters are dropped, not replaced: "My List!" loses the space and the mark and
// becomes "mylist". Dots, underscores, hyphens and digits stay, which is why "../../etc/passwd"
// loses just its slashes. A name with nothing usable in it comes out empty, and 45 letters are cut
// to 40.
TEST(SourceName, TheRuleLowersTrimsDropsForeignCharactersAndCutsAtForty) {
    const struct {
        std::string raw;
        std::string reduced;
    } cases[] = {
        {"My List!", "mylist"},
        {"  Easy.List_2-b  ", "easy.list_2-b"},
        {"../../etc/passwd", "....etcpasswd"},
        {"a\\b/c", "abc"},
        {"caf\xc3\xa9", "caf"},
        {"!!!", ""},
        {"", ""},
        {std::string(45, 'x'), std::string(40, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(reduce_source_name(c.raw), c.reduced);
    }
}

// A valid name is one that the reduction would return unchanged, and not empty. "MyList" fails
// because it would be lowered, and 41 letters fail because they would be cut, while 40 letters
// pass. Two dots pass too, since dots are among the kept characters.
TEST(SourceName, OnlyNamesTheRuleLeavesAloneAreSourceNames) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"mylist", true},
        {"a.b_c-9", true},
        {"..", true},
        {std::string(40, 'a'), true},
        {std::string(41, 'a'), false},
        {"MyList", false},
        {" mylist", false},
        {"a/b", false},
        {"a\\b", false},
        {"", false},
        {"a b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_source_name(c.name), c.valid);
    }
}

TEST(SourceCachePath, StaysDirectlyInsideTheBlocklistsFolder) {
    // Paths compare by their text and not by the folder they lead to, so the expected folder is
    // put in normal form before it is compared with a parent path.
    const fs::path folder = blocklists_dir().lexically_normal();
    // A name of dots cannot climb out of the folder because it is wrapped in a prefix and an
    // ending: ".." gives the plain file name "source_...txt".
    for (const std::string name : {"mylist", "..", "...", "a.b"}) {
        SCOPED_TRACE(name);
        const Result<fs::path> path = source_cache_path(name);
        ASSERT_TRUE(path.ok());
        EXPECT_EQ(path.value.parent_path(), folder);
        EXPECT_EQ(path.value.filename().string(), "source_" + name + ".txt");
    }
    // These names are refused and not reduced, so "Upper" does not quietly share the cache file of
    // "upper". The status is an error and the path stays empty, which leaves a caller no
    // half-built path to use.
    for (const std::string& name : std::vector<std::string>{
             "../escape", "a/b", "/etc/passwd", "a\\b", "", "Upper", std::string(41, 'a')}) {
        SCOPED_TRACE(name);
        const Result<fs::path> path = source_cache_path(name);
        EXPECT_EQ(path.status.code, ErrorCode::invalid_parameter);
        EXPECT_TRUE(path.value.empty());
    }
}

// The refusals follow the order of the checks. A missing name or a URL that is not https gives the
// first text, a gate that says no gives the second with its reason, and a gate that cannot answer
// gives the third.
TEST(RegisterSource, AnswersWithTheThreeRefusalsOrTheStoredName) {
    const FeedGate refuse = gate_saying(
        {.verdict = FeedGateAnswer::Verdict::refused, .reason = "feed_host_not_allowed"});
    const FeedGate fail = gate_saying({.verdict = FeedGateAnswer::Verdict::failed});
    // A gate may throw instead of returning a verdict. The registry has to catch that and answer
    // as it does for a failed verdict, since the exception would otherwise end this test.
    const FeedGate throwing = [](std::string_view) -> FeedGateAnswer {
        throw std::runtime_error("resolver gone");
    };
    const std::string good_url = "https://lists.example.org/hosts.txt";
    const std::string need = "Need a name and an https list URL.";
    const struct {
        std::string name;
        std::string url;
        FeedGate gate;
        bool ok;
        std::string reply;  // the stored name, or the error
    } cases[] = {
        {"My List!", good_url, ALLOW, true, "mylist"},
        {"padded", "  " + good_url + "  ", ALLOW, true, "padded"},
        {"plain", "http://lists.example.org/hosts.txt", ALLOW, false, need},
        {"upper", "HTTPS://lists.example.org/hosts.txt", ALLOW, false, need},
        {"ftp", "ftp://lists.example.org/hosts.txt", ALLOW, false, need},
        {"nohost", "https://", ALLOW, false, need},
        {"", good_url, ALLOW, false, need},
        {"!!!", good_url, ALLOW, false, need},
        {"outside", good_url, refuse, false, "List URL not allowed (feed_host_not_allowed)."},
        {"gatefail", good_url, fail, false, "Could not validate list URL."},
        {"gatethrows", good_url, throwing, false, "Could not validate list URL."},
        {"nogate", good_url, FeedGate{}, false, "Could not validate list URL."},
    };
    // One registry serves the whole table, so the refused rows also show that they leave nothing
    // behind next to the two accepted ones.
    SourceRegistry registry(Json::object(), sources_path(), NO_BACKUPS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.url);
        const SourceRegistration answer =
            registry.register_source(c.name, c.url, "tracker", "hosts", c.gate);
        EXPECT_EQ(answer.ok, c.ok);
        // The reply column is read according to the outcome: the stored name for an accepted row,
        // the error text for a refused one.
        EXPECT_EQ(c.ok ? answer.name : answer.error, c.reply);
        if (c.ok) {
            // The "padded" row was given spaces around its URL, and the stored URL must come
            // without them.
            EXPECT_EQ(registry.find(c.reply)->url, good_url);
        }
    }
    EXPECT_EQ(names_of(registry.rows()), (std::vector<std::string>{"mylist", "padded"}));
    // The file is sorted by name while the registry keeps its own order. The two can be compared
    // directly here because "mylist" was registered before "padded", which is also the sorted
    // order.
    const Result<std::vector<BlocklistSource>> on_disk =
        parse_sources_file(*read_file(sources_path()));
    ASSERT_TRUE(on_disk.ok());
    EXPECT_EQ(on_disk.value, registry.rows());
}

TEST(RegisterSource, TheGateIsAskedOnlyForAWellFormedHttpsUrl) {
    SourceRegistry registry(Json::object(), sources_path(), NO_BACKUPS);
    // The gate holds a pointer to this counter, so it is declared before the gate and stays in
    // scope for the calls.
    int calls = 0;
    const FeedGate counting = gate_saying({.verdict = FeedGateAnswer::Verdict::allowed}, &calls);
    registry.register_source("a", "http://x.example/list", "tracker", "hosts", counting);
    registry.register_source("", "https://x.example/list", "tracker", "hosts", counting);
    // The first call fails on its http URL and the second on its empty name. Both checks come
    // before the gate, so it has not been asked yet.
    EXPECT_EQ(calls, 0);
    registry.register_source("a", "https://x.example/list", "tracker", "hosts", counting);
    EXPECT_EQ(calls, 1);
}

// Category and parser are lowered before they are compared with the known words, and an unknown
// word falls back to a default instead of refusing the row.
TEST(RegisterSource, NormalisesWordsAndAReRegistrationResetsTheRowInPlace) {
    SourceRegistry registry(Json::object(), sources_path(), NO_BACKUPS);
    ASSERT_TRUE(
        registry.register_source("first", "https://a.example/l", "MALWARE", "EasyList", ALLOW).ok);
    ASSERT_TRUE(registry.register_source("second", "https://b.example/l", "ads", "csv", ALLOW).ok);
    // Gives the first row a count and a time, so that the reset after the second registration can
    // be seen. Without it both fields would be zero before and after.
    ASSERT_TRUE(registry.note_accepted("first", 1234, 1700000000.5));

    EXPECT_EQ(*registry.find("first"), (BlocklistSource{.name = "first",
                                                        .url = "https://a.example/l",
                                                        .category = "malware",
                                                        .parser = "easylist",
                                                        .count = 1234,
                                                        .last_ok = 1700000000.5}));
    // Registration turns "ads" into "tracker" and "csv" into "hosts". Rows read from a file are
    // treated differently: there a category of "ads" is kept as written.
    EXPECT_EQ(registry.find("second")->category, "tracker");
    EXPECT_EQ(registry.find("second")->parser, "hosts");

    // "First" reduces to "first", so this call meets the existing row and replaces it where it
    // stands instead of adding a third row at the end.
    ASSERT_TRUE(
        registry.register_source("First", "https://c.example/l", "tracker", "json", ALLOW).ok);
    EXPECT_EQ(names_of(registry.rows()), (std::vector<std::string>{"first", "second"}));
    const BlocklistSource replaced = *registry.find("first");
    EXPECT_EQ(replaced.url, "https://c.example/l");
    EXPECT_EQ(replaced.parser, "json");
    // The count and the time belonged to the list at the old URL, so they go back to zero until a
    // fetch from the new URL is accepted.
    EXPECT_EQ(replaced.count, 0);
    EXPECT_EQ(replaced.last_ok, 0);
}

TEST(RegisterSource, AFailedSaveKeepsNoRowAndSaysSo) {
    SourceRegistry registry(Json::object(), sources_path(), NO_BACKUPS);
    // Must succeed before the path is blocked: it leaves one row in memory, which the failed save
    // below may not disturb.
    ASSERT_TRUE(registry.register_source("kept", "https://a.example/l", "", "", ALLOW).ok);
    // A folder where the file should be: the rename fails whoever runs the test.
    fs::remove(sources_path());
    fs::create_directory(sources_path());

    const SourceRegistration answer =
        registry.register_source("lost", "https://b.example/l", "", "", ALLOW);
    // The name, URL and gate are fine, so the refusal can come from nothing but the save. The new
    // row is taken out of memory again, which keeps the registry from listing a source that a
    // restart would lose.
    EXPECT_FALSE(answer.ok);
    EXPECT_FALSE(answer.error.empty());
    EXPECT_EQ(names_of(registry.rows()), (std::vector<std::string>{"kept"}));
}

// The rows are given in reverse order of name to show the sorting. The first leaves category,
// parser and role unset, so its text also shows the defaults: tracker, hosts and extra.
TEST(SourcesFile, WritesSortedRowsInFileKeyOrderAndReadsThemBack) {
    const std::vector<BlocklistSource> rows = {
        {.name = "zeta", .url = "https://z.example/l", .count = 7, .last_ok = 1700000000.25},
        {.name = "alpha",
         .url = "https://a.example/l",
         .category = "ads",
         .parser = "adblock",
         .role = "backup",
         .deep_ads = true},
    };
    const std::string text = sources_file_text(rows);
    // The whole text is compared, so the key order, the two-space indent and the missing newline
    // at the end are all part of the format. A zero time is written as 0.0, and deep_ads appears
    // for alpha alone because the key is left out when it is false.
    EXPECT_EQ(text,
              "[\n"
              "  {\n"
              "    \"name\": \"alpha\",\n"
              "    \"url\": \"https://a.example/l\",\n"
              "    \"category\": \"ads\",\n"
              "    \"parser\": \"adblock\",\n"
              "    \"count\": 0,\n"
              "    \"last_ok\": 0.0,\n"
              "    \"role\": \"backup\",\n"
              "    \"deep_ads\": true\n"
              "  },\n"
              "  {\n"
              "    \"name\": \"zeta\",\n"
              "    \"url\": \"https://z.example/l\",\n"
              "    \"category\": \"tracker\",\n"
              "    \"parser\": \"hosts\",\n"
              "    \"count\": 7,\n"
              "    \"last_ok\": 1700000000.25,\n"
              "    \"role\": \"extra\"\n"
              "  }\n"
              "]");
    const Result<std::vector<BlocklistSource>> read = parse_sources_file(text);
    ASSERT_TRUE(read.ok());
    // Reading keeps the order of the file, so the rows come back sorted and the second input row
    // is now the first.
    EXPECT_EQ(read.value, (std::vector<BlocklistSource>{rows[1], rows[0]}));
}

// A wrong type in a number field costs the field and not the row: the string "9" and the value
// true both read as zero. The flag is looser, since deep_ads given as 1 reads as true, and the URL
// loses the spaces around it.
TEST(SourcesFile, FieldsThatAreNoNumberReadAsZeroAndAnObjectWithSourcesIsAccepted) {
    const Result<std::vector<BlocklistSource>> read = parse_sources_file(
        R"({"sources": [{"name": "a", "url": " https://a.example/l ", "count": "9",
                          "last_ok": true, "role": "backup", "deep_ads": 1}]})");
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value.size(), 1u);
    EXPECT_EQ(read.value[0],
              (BlocklistSource{
                  .name = "a", .url = "https://a.example/l", .role = "backup", .deep_ads = true}));
}

TEST(SourcesFile, TornOrGarbledTextIsAnErrorNeverAnEmptyList) {
    const std::string whole =
        sources_file_text(std::vector<BlocklistSource>{{.name = "mine", .url = "https://m.x/l"}});
    // The NUL bytes need an explicit length, because a string built from the literal alone would
    // end at the first one. The last two texts are well-formed JSON that holds no list of sources,
    // and they must fail like the torn ones.
    for (const std::string& text : std::vector<std::string>{
             whole.substr(0, whole.size() / 2), std::string("\0\0\0", 3), std::string(""),
             std::string("{\"other\": []}"), std::string("\"text\"")}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_sources_file(text).status.code, ErrorCode::invalid_data);
    }
    // An empty array is a real list with no rows. Keeping it apart from an error matters to the
    // registry, which refuses to save over a file it could not read.
    const Result<std::vector<BlocklistSource>> empty = parse_sources_file("[]");
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value.empty());
}

// A row with a bad name is dropped and not renamed, so "Good" does not turn up as "good". Rows
// without a usable URL and entries that are no object go the same way, and one bad row does not
// spoil the good row beside it.
TEST(SourcesFile, RowsWhoseNameTheRuleWouldChangeAreDroppedFromEveryFile) {
    const std::string rows = R"([
        {"name": "good-one", "url": "https://g.example/l"},
        {"name": "Good", "url": "https://g.example/l"},
        {"name": " padded ", "url": "https://g.example/l"},
        {"name": "../escape", "url": "https://g.example/l"},
        {"name": "a/b", "url": "https://g.example/l"},
        {"name": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "url": "https://g.example/l"},
        {"name": "no-url"},
        {"name": "ftp-url", "url": "ftp://g.example/l"},
        "not an object"
    ])";
    const Result<std::vector<BlocklistSource>> read = parse_sources_file(rows);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(names_of(read.value), (std::vector<std::string>{"good-one"}));
    // The same text goes through the seed parser, which must drop the same rows.
    EXPECT_EQ(names_of(parse_backup_seeds(rows)), (std::vector<std::string>{"good-one"}));

    // Settings give sources as pairs of name and URL. The name rule holds here as well, and the
    // file URL is dropped because of its scheme.
    const Json settings = {{"set-ok", "https://s.example/l"},
                           {"Set Bad", "https://s.example/l"},
                           {"../up", "https://s.example/l"},
                           {"not-http", "file:///etc/hosts"}};
    SourceRegistry registry(settings, sources_path(), NO_BACKUPS);
    EXPECT_EQ(names_of(registry.rows()), (std::vector<std::string>{"set-ok"}));
}

// Gives the start tests a seed file path and three seeds, with a fresh fixture for each test. The
// seed "mine" has its own URL so that a test can tell it from a row of that name in the sources
// file, and it stands between the other two so that seed order differs from sorted order.
class SourceRegistryStart : public ::testing::Test {
protected:
    const fs::path backups = test::scratch_dir() / "config" / "backup_sources.json";
    const std::string seeds = R"([
        {"name": "seed-a", "url": "https://a.example/l", "category": "ad", "parser": "hosts",
         "deep_ads": true},
        {"name": "mine", "url": "https://other.example/l", "category": "tracker"},
        {"name": "seed-b", "url": "https://b.example/l", "category": "threat"}
    ])";
};

TEST_F(SourceRegistryStart, OrdersSettingsThenFileThenNewSeedsAndWritesTheFileOnFirstStart) {
    write_text(backups, seeds);
    write_text(sources_path(), R"([{"name": "mine", "url": "https://mine.example/l"},
                                   {"name": "set", "url": "https://file.example/l"}])");
    const Json settings = {{"set", "https://settings.example/l"},
                           {"only-set", "https://settings.example/o"}};
    // The constructor does the whole start: it reads the settings, the file and the seeds, merges
    // them and writes the file if needed. The files therefore have to be in place before this
    // line.
    SourceRegistry registry(settings, sources_path(), backups);

    ASSERT_TRUE(registry.load_status().ok());
    // A name keeps the place where it was first met. "set" and "only-set" come from the settings,
    // "mine" is new in the file, and "seed-a" and "seed-b" are new among the seeds.
    EXPECT_EQ(names_of(registry.rows()),
              (std::vector<std::string>{"set", "only-set", "mine", "seed-a", "seed-b"}));
    // The file wins over the settings for the URL, though the row keeps the place that the
    // settings gave it.
    EXPECT_EQ(registry.find("set")->url, "https://file.example/l");
    EXPECT_EQ(registry.find("mine")->url, "https://mine.example/l");  // seeds never replace
    // The seed text names no role; a row taken from the seeds becomes a backup, where a row from
    // the sources file without a role is an extra.
    EXPECT_EQ(registry.find("seed-a")->role, "backup");
    EXPECT_TRUE(registry.find("seed-a")->deep_ads);
    // Seeds were new, so the file now holds the whole registry.
    EXPECT_EQ(*read_file(sources_path()), sources_file_text(registry.rows()));
}

TEST_F(SourceRegistryStart, AFirstStartWritesTheFileEvenWhenNoSeedIsNew) {
    // An empty seed list rules out new seeds as the reason for the write, which leaves the missing
    // sources file.
    write_text(backups, "[]");
    SourceRegistry registry({{"mine", "https://mine.example/l"}}, sources_path(), backups);
    EXPECT_EQ(*read_file(sources_path()), sources_file_text(registry.rows()));
}

TEST_F(SourceRegistryStart, ALaterStartWithoutNewSeedsLeavesTheFileAsItIs) {
    write_text(backups, seeds);
    // The object form differs from what a save would write, so a needless rewrite at the start
    // would show up as changed text.
    const std::string object_form =
        R"({"sources": [{"name": "seed-a", "url": "https://a.example/l"},
                        {"name": "mine", "url": "https://mine.example/l"},
                        {"name": "seed-b", "url": "https://b.example/l"}]})";
    write_text(sources_path(), object_form);
    {
        SourceRegistry registry(Json::object(), sources_path(), backups);
        // Has to be checked before the save below, so that it speaks for the constructor alone.
        EXPECT_EQ(*read_file(sources_path()), object_form);
        EXPECT_EQ(registry.find("seed-a")->role, "extra");  // the file's row stays as it was
        ASSERT_TRUE(registry.save().ok());
    }
    const Result<std::vector<BlocklistSource>> rewritten =
        parse_sources_file(*read_file(sources_path()));
    ASSERT_TRUE(rewritten.ok());
    // The explicit save sorts the rows by name, while the file had "seed-a" before "mine".
    EXPECT_EQ(names_of(rewritten.value), (std::vector<std::string>{"mine", "seed-a", "seed-b"}));
    // A save writes the array form whichever form was read, so the object around the rows is gone.
    EXPECT_EQ(read_file(sources_path())->front(), '[');
}

TEST_F(SourceRegistryStart, AGarbledFileIsReportedAndNeverWrittenOver) {
    write_text(backups, seeds);
    {
        // Writes a real file with one row, and its scope ends before the file is damaged. Half of
        // that text is no longer valid JSON.
        SourceRegistry first(Json::object(), sources_path(), NO_BACKUPS);
        ASSERT_TRUE(first.register_source("mine", "https://mine.example/l", "", "", ALLOW).ok);
    }
    const std::string whole = *read_file(sources_path());
    const std::string torn = whole.substr(0, whole.size() / 2);
    write_text(sources_path(), torn);

    // Capture starts before the registry is built, because the error is logged during
    // construction.
    test::LogCapture log;
    SourceRegistry registry(Json::object(), sources_path(), backups);
    EXPECT_EQ(registry.load_status().code, ErrorCode::invalid_data);
    EXPECT_TRUE(log.contains("[ERROR] blocklist: sources.json is not a list of sources"));
    // The order is that of the seeds, and "mine" is here as a seed and not as the row the person
    // had saved.
    EXPECT_EQ(names_of(registry.rows()),
              (std::vector<std::string>{"seed-a", "mine", "seed-b"}));  // only the seeds

    // Registration depends on a save, and saving stays refused after a failed load. Writing the
    // seeds and the new row now would destroy what is left of the person's list.
    EXPECT_FALSE(registry.register_source("new", "https://n.example/l", "", "", ALLOW).ok);
    EXPECT_FALSE(registry.save().ok());
    EXPECT_EQ(*read_file(sources_path()), torn);  // the person's rows are still there to mend
}

TEST_F(SourceRegistryStart, SavesAreWholeOwnerOnlyFilesWithNoTemporaryLeft) {
    SourceRegistry registry(Json::object(), sources_path(), NO_BACKUPS);
    // Five registrations make five saves over the same path, so a temporary file left by any of
    // them would show in the folder listing below. The names rise in sorted order, which lets the
    // file be compared with the rows directly.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(
            registry.register_source("s" + std::to_string(i), "https://a.example/l", "", "", ALLOW)
                .ok);
    EXPECT_TRUE(test::owner_only(sources_path()));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(sources_path().parent_path()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"sources.json"}));
    EXPECT_EQ(parse_sources_file(*read_file(sources_path())).value, registry.rows());
}

TEST(BackupRows, EveryShippedSeedIsTakenAndBothKindsHaveOne) {
    // Climbs from the fixtures folder to the list that ships with the program, so that a bad edit
    // to that list fails here.
    const fs::path shipped =
        fs::path(KIV_FIXTURES) / ".." / ".." / "config" / "backup_sources.json";
    const std::optional<std::string> text = read_file(shipped);
    ASSERT_TRUE(text);
    const std::optional<Json> raw = parse_json(*text);
    ASSERT_TRUE(raw && raw->is_array());
    write_text(test::scratch_dir() / "shipped.json", *text);
    const SourceRegistry registry(Json::object(), sources_path(),
                                  test::scratch_dir() / "shipped.json");
    // The sizes match when no entry was dropped and no two share a name. A name the rule would
    // change, a URL of the wrong kind or a duplicate would leave fewer rows than entries.
    EXPECT_EQ(registry.rows().size(), raw->size());
    for (const BlocklistSource& row : registry.rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.url.starts_with("https://"));
    }
    // Both kinds need at least one backup, or a failed primary list of that kind would have
    // nothing to fall back on.
    EXPECT_FALSE(registry.backup_rows("tracker").empty());
    EXPECT_FALSE(registry.backup_rows("malware").empty());
}

// A kind covers several category words: "ad", "ads" and a missing category count as tracker,
// "threat" and "malware" as malware. "spam" belongs to neither, so that row is given for no kind.
// The three rows without the backup role stay out whatever their category.
TEST(BackupRows, TakeBackupRowsOfTheKindInRegistryOrder) {
    const fs::path file = sources_path();
    write_text(file, R"([
        {"name": "b-ad", "url": "https://x.example/1", "role": "backup", "category": "ad"},
        {"name": "b-threat", "url": "https://x.example/2", "role": "backup", "category": "threat"},
        {"name": "b-tracker", "url": "https://x.example/3", "role": "backup"},
        {"name": "b-ads", "url": "https://x.example/4", "role": "backup", "category": "ads"},
        {"name": "b-malware", "url": "https://x.example/5", "role": "backup", "category": "malware"},
        {"name": "b-other", "url": "https://x.example/6", "role": "backup", "category": "spam"},
        {"name": "extra-ad", "url": "https://x.example/7", "category": "ad"},
        {"name": "extra-threat", "url": "https://x.example/8", "category": "threat"},
        {"name": "extra-tracker", "url": "https://x.example/9"}
    ])");
    const SourceRegistry registry(Json::object(), file, NO_BACKUPS);
    // The names are not sorted: "b-tracker" comes before "b-ads" because the file has them that
    // way, and merging tries the backups in this order.
    EXPECT_EQ(names_of(registry.backup_rows("tracker")),
              (std::vector<std::string>{"b-ad", "b-tracker", "b-ads"}));
    EXPECT_EQ(names_of(registry.backup_rows("malware")),
              (std::vector<std::string>{"b-threat", "b-malware"}));
}

// Makes names that differ within one call and between prefixes, such as "s0.example" and
// "b0.example", so that merged set sizes are plain sums.
HostList hosts_named(std::string_view prefix, int count) {
    HostList hosts;
    for (int i = 0; i < count; ++i)
        hosts.push_back(std::string(prefix) + std::to_string(i) + ".example");
    return hosts;
}

TEST(BackupMerge, MergesInOrderUntilTheFloorAndNotesEachRow) {
    write_text(sources_path(), R"([
        {"name": "raised", "url": "https://x.example/0", "role": "backup"},
        {"name": "refused", "url": "https://x.example/1", "role": "backup"},
        {"name": "small", "url": "https://x.example/2", "role": "backup", "deep_ads": true},
        {"name": "big", "url": "https://x.example/3", "role": "backup"},
        {"name": "unneeded", "url": "https://x.example/4", "role": "backup"}
    ])");
    SourceRegistry registry(Json::object(), sources_path(), NO_BACKUPS);
    // These copies carry the deep_ads flag and the names under which the results are noted. The
    // size is asserted next because the five rows are then used by index.
    const std::vector<BlocklistSource> rows = registry.backup_rows("tracker");
    ASSERT_EQ(rows.size(), 5u);
    using Outcome = BackupFetch::Outcome;
    // The cases run in order: a fetch that raised, one that was refused, one too small to reach
    // the floor, one that gets past it, and one that is fetched but no longer needed.
    const std::vector<BackupFetch> fetched = {
        {rows[0], Outcome::raised, {}},
        {rows[1], Outcome::refused, {}},
        {rows[2], Outcome::accepted, hosts_named("s", 5)},
        {rows[3], Outcome::accepted, hosts_named("b", 18)},
        {rows[4], Outcome::accepted, hosts_named("u", 30)},
    };
    std::unordered_set<std::string> set;
    std::unordered_set<std::string> ads;
    test::LogCapture log;

    const BackupMerge merge =
        merge_backups_into(fetched, TRACKER_FLOOR, set, &ads, registry, 1700000000.0);

    EXPECT_TRUE(merge.any());
    EXPECT_EQ(merge.merged, (std::vector<std::string>{"small", "big"}));
    // The row that raised gives no outcome here, while the refused one is reported as false.
    // "unneeded" is missing because the merge had stopped before it, so its feed is neither
    // praised nor blamed.
    EXPECT_EQ(merge.feed_outcomes,
              (std::vector<std::pair<std::string, bool>>{
                  {"source_refused", false}, {"source_small", true}, {"source_big", true}}));
    // The 5 hosts of "small" do not reach the floor, so "big" is merged as well and brings the set
    // to 5 + 18 = 23. The 30 hosts of "unneeded" stay out.
    EXPECT_EQ(set.size(), 23u);
    EXPECT_EQ(ads.size(), 5u);  // only the deep_ads row feeds the ad set
    // Each row is noted with the size of its own list, so "small" gets 5 and not the running total
    // of the set.
    EXPECT_EQ(registry.find("small")->count, 5);
    EXPECT_EQ(registry.find("big")->last_ok, 1700000000.0);
    EXPECT_EQ(registry.find("unneeded")->count, 0);
    EXPECT_TRUE(
        log.contains("[INFO] blocklist: Backup list big filled after primary fail (18 "
                     "hosts)"));
}

TEST(BackupMerge, TheFirstBackupReachingTheFloorIsTheOnlyOneMerged) {
    // This registry has no rows, so the merge must also work for names that the registry does not
    // know.
    SourceRegistry registry(Json::object(), sources_path(), NO_BACKUPS);
    const std::vector<BackupFetch> fetched = {
        {{.name = "one"}, BackupFetch::Outcome::accepted, hosts_named("a", 20)},
        {{.name = "two"}, BackupFetch::Outcome::accepted, hosts_named("b", 20)},
        {{.name = "three"}, BackupFetch::Outcome::accepted, hosts_named("c", 20)},
    };
    std::unordered_set<std::string> set;
    // 20 hosts are enough to reach the floor, so the loop stops after "one" and the other two are
    // not added. The null pointer means that the caller keeps no separate ad set.
    const BackupMerge merge = merge_backups_into(fetched, TRACKER_FLOOR, set, nullptr, registry, 1);
    EXPECT_EQ(merge.merged, (std::vector<std::string>{"one"}));
    EXPECT_EQ(set.size(), 20u);

    std::unordered_set<std::string> none;
    // With nothing fetched the set stays under its floor and the merge reports that it did
    // nothing.
    EXPECT_FALSE(merge_backups_into({}, MALWARE_FLOOR, none, nullptr, registry, 1).any());
}

// A host matches when it equals an entry or ends in a dot and an entry. "notdoubleclick.net" lacks
// the dot, and "google.com" is the parent of an entry, which does not count. Spaces, capitals and
// trailing dots are removed first, so "..." is left empty and matches nothing.
TEST(BuiltinTracker, MatchesAnEntryOrANameUnderIt) {
    const struct {
        std::string host;
        bool builtin;
    } cases[] = {
        {"doubleclick.net", true},
        {"stats.g.doubleclick.net", true},
        {"ad.doubleclick.net", true},
        {"  DoubleClick.NET.. ", true},
        {"adservice.google.com", true},
        {"x.adservice.google.com", true},
        {"google.com", false},
        {"notdoubleclick.net", false},
        {"doubleclick.net.evil.example", false},
        {"net", false},
        {"", false},
        {"...", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_builtin_tracker(c.host), c.builtin);
    }
}

TEST(BuiltinTracker, EveryTableEntryIsOne) {
    // Guards edits to the table: an entry written in a form that the lookup cannot match would
    // fail here.
    for (const std::string_view host : BUILTIN_TRACKER_HOSTS) EXPECT_TRUE(is_builtin_tracker(host));
}

}  // namespace
}  // namespace kiv::trackers
