/*
 * Exercises the compact host set from hash to disk. Names are normalised and hashed to 64 bits,
 * the sorted hashes are searched for each suffix of a name, and a per-thread memo remembers
 * answers. The set is saved whole, while single edits go to a log that load_best() replays over
 * whichever set file it could read. Several tests compare whole files or expect a missing one, so
 * they count on the directory behind test::data_dir() being empty when they start.
 */
#include "core/trackers/hostset/kivset.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "support/alloc_count.h"
#include "support/forked_child.h"
#include "support/log_capture.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

std::string golden_two_hosts() {
    return read_file(std::string(KIV_FIXTURES) + "/trackers/two_hosts.kivset").value_or("");
}

// The magic followed by the count in four bytes, lowest first: a count of 3 gives 03 00 00 00.
// Shifting and masking yields the same bytes whatever the byte order of the machine.
std::string header(std::uint32_t count) {
    std::string out(KIVSET_MAGIC);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((count >> (8 * i)) & 0xFF);
    return out;
}

// One hash as it lies in the file, lowest byte first: 0x0102 becomes 02 01 and six zero bytes.
std::string le64(std::uint64_t value) {
    std::string out;
    for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

TEST(HostHash, MatchesBlake2sAtAnEightByteDigest) {
    struct Case {
        const char* name;
        std::uint64_t hash;
    };
    // The values are fixed numbers because a saved set holds hashes and no names: if the function
    // changed, sets already on disk would stop matching their hosts.
    const Case cases[] = {
        {"example.com", 0xedcd2aae1b29e5a3ULL},          {"shop.example", 0x7cdf6a651abcf078ULL},
        {"tracker.shop.example", 0xe851030ecc74d285ULL}, {"kiv.local.probe", 0xa5d59cae2fc0ab4fULL},
        {"  EXAMPLE.Com...\t", 0xedcd2aae1b29e5a3ULL},  // trimmed, lower-cased, end dots gone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host_hash(c.name), c.hash);
    }
}

TEST(HostHash, NonAsciiNamesHashAsTheirALabel) {
    // Both spellings must meet in one hash, since a listing may use one and a look-up the other.
    EXPECT_EQ(host_hash("Bücher.example"), host_hash("xn--bcher-kva.example"));
    // Dropping the bytes would fold it onto another name.
    EXPECT_NE(host_hash("bücher.example"), host_hash("bcher.example"));
    // Bytes that are no UTF-8 cannot be converted: they are dropped.
    EXPECT_EQ(host_hash("b\xFF"
                        "cher.example"),
              host_hash("bcher.example"));
    // The hashed form is the verdict's `NormalHost` form: an end dot that only shows once the
    // bytes are dropped goes too.
    EXPECT_EQ(host_hash("tracker.example.\xEF\xBC\x8E"), host_hash("tracker.example"));
}

TEST(SuffixHashes, LongestFirstWithinTheLastEightLabels) {
    // The bare top-level label is left out, so three labels give two hashes.
    EXPECT_EQ(suffix_hashes("a.shop.example"),
              (std::vector<std::uint64_t>{host_hash("a.shop.example"), host_hash("shop.example")}));
    EXPECT_TRUE(suffix_hashes("localhost").empty());
    EXPECT_TRUE(suffix_hashes("").empty());
    // An empty label still counts as a label: the suffixes are a..example and .example, the second
    // hashed with its leading dot.
    EXPECT_EQ(suffix_hashes("a..example"),
              (std::vector<std::uint64_t>{host_hash("a..example"), host_hash(".example")}));
    // Of ten labels l1 and l2 lie outside the last eight, so the suffixes run from eight labels
    // down to two, which makes seven.
    const std::string ten = "l1.l2.l3.l4.l5.l6.l7.l8.l9.example";
    const auto hashes = suffix_hashes(ten);
    ASSERT_EQ(hashes.size(), 7u);
    EXPECT_EQ(hashes.front(), host_hash("l3.l4.l5.l6.l7.l8.l9.example"));
    EXPECT_EQ(hashes.back(), host_hash("l9.example"));
}

TEST(KivsetFile, TwoHostsGiveTheGoldenBytes) {
    const std::string golden = golden_two_hosts();
    // 8 bytes of magic, 4 of count and two hashes of 8 make 28.
    ASSERT_EQ(golden.size(), 28u);
    // Four names give two hashes: EXAMPLE.com. folds onto example.com, and com is refused for
    // having no dot.
    const std::vector<std::string> names = {"shop.example", "example.com", "EXAMPLE.com.", "com"};
    const Kivset set = build_from_hosts(names);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.to_bytes(), golden);

    const fs::path path = test::data_dir() / "compact.kivset";
    // save() is given no path, so the read after it also pins the default place, compact.kivset in
    // the data directory.
    ASSERT_TRUE(set.save().ok());
    EXPECT_EQ(read_file(path), golden);
    // The save went through a temporary sibling and a rename: only the set itself is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(test::data_dir()), fs::directory_iterator()), 1);

    const KivsetRead read = Kivset::from_bytes(golden);
    ASSERT_TRUE(read.set.has_value()) << read.error;
    EXPECT_TRUE(read.set->host_blocked("example.com"));
    EXPECT_TRUE(read.set->host_blocked("tracker.shop.example"));
    EXPECT_FALSE(read.set->host_blocked("example.org"));
}

TEST(KivsetFile, ReadingCheckedBytes) {
    const std::uint64_t a = host_hash("a.example");
    const std::uint64_t b = host_hash("b.example");
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;  // nullptr: reads
        std::vector<std::uint64_t> hashes;
    };
    // The header is checked first, then the length against the count. Eleven bytes are one short
    // of the 12-byte header and read as bad magic; a count of 3 needs 12 + 24 = 36 bytes, so with
    // two hashes, 28 bytes, the data is truncated. Bytes after the last hash are ignored, and
    // unsorted or repeated hashes are put in order and folded rather than refused.
    const std::vector<Case> cases = {
        {"empty set", header(0), nullptr, {}},
        {"eleven bytes", header(0).substr(0, 11), "bad kivset magic", {}},
        {"nothing", "", "bad kivset magic", {}},
        {"other magic", "KIVSET02" + header(0).substr(8), "bad kivset magic", {}},
        {"count beyond the data", header(3) + le64(a) + le64(b), "truncated kivset", {}},
        {"half a hash short", header(2) + le64(a) + le64(b).substr(0, 4), "truncated kivset", {}},
        {"bytes after the hashes", header(1) + le64(a) + "tail", nullptr, {a}},
        {"unsorted and repeated",
         header(3) + le64(std::max(a, b)) + le64(std::min(a, b)) + le64(a),
         nullptr,
         {std::min(a, b), std::max(a, b)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KivsetRead read = Kivset::from_bytes(c.bytes);
        if (c.error != nullptr) {
            EXPECT_FALSE(read.set.has_value());
            EXPECT_EQ(read.error, c.error);
        } else {
            ASSERT_TRUE(read.set.has_value()) << read.error;
            EXPECT_EQ(read.set->hashes(), c.hashes);
        }
    }
}

TEST(Kivset, BlocksTheListedApexAndEveryNameUnderIt) {
    Kivset set;
    // Only the apex is stored. Names under it are blocked because their suffixes are looked up,
    // cut at whole labels, which is why myshop.example stays free although it ends in the same
    // letters.
    ASSERT_TRUE(set.add_host("shop.example"));
    struct Case {
        const char* name;
        bool blocked;
    };
    const Case cases[] = {
        {"shop.example", true},
        {"Tracker.SHOP.example.", true},
        {" a.b.c.d.e.f.shop.example ", true},            // 8 labels
        {"x1.x2.x3.x4.x5.x6.x7.x8.shop.example", true},  // 10 labels: through its last 8
        {"example", false},                              // the top-level label alone
        {"myshop.example", false},
        {"shop.example.org", false},
        {"", false},
        {"   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(set.host_blocked(c.name), c.blocked);
    }
}

TEST(Kivset, TopLevelAndDeepListingsAreNeverLookedUp) {
    Kivset set;
    set.add(host_hash("example"));  // only reachable through add(hash)
    // The suffixes of shop.example stop at two labels, so the stored hash of the top-level label
    // is never asked for.
    EXPECT_FALSE(set.host_blocked("shop.example"));
    const std::string ten = "x1.x2.x3.x4.x5.x6.x7.x8.shop.example";
    // The longest suffix looked up is x3.x4.x5.x6.x7.x8.shop.example, so the hash of the full name
    // sits in the set unreached.
    set.add_host(ten);
    EXPECT_FALSE(set.host_blocked(ten));  // beyond its last 8 labels
}

TEST(Kivset, EditsKeepOrderAndClearTheMemo) {
    Kivset set;
    EXPECT_FALSE(set.host_blocked("a.shop.example"));  // remembered as not blocked
    // The add has to discard the negative answer remembered just above, or a.shop.example would
    // stay unblocked.
    EXPECT_TRUE(set.add_host("shop.example"));
    EXPECT_FALSE(set.add_host("SHOP.example"));  // one copy
    EXPECT_TRUE(set.host_blocked("a.shop.example"));
    EXPECT_TRUE(set.host_blocked("a.shop.example"));  // from the memo
    // A name without a dot is refused by add and remove alike, as no look-up asks for a single
    // label; false means the set did not change.
    EXPECT_FALSE(set.add_host("localhost"));
    EXPECT_FALSE(set.add_host(""));
    EXPECT_FALSE(set.remove_host("localhost"));
    for (const char* name : {"z.example", "m.example", "b.example"}) set.add_host(name);
    const auto hashes = set.hashes();
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    // The four are shop.example and the three names just added; the repeat and the refused names
    // left nothing behind.
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(set.remove_host("shop.example."));
    EXPECT_FALSE(set.remove_host("shop.example"));
    // Removing must clear the memo too, this time of a remembered block.
    EXPECT_FALSE(set.host_blocked("a.shop.example"));
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(host_hash("m.example")));
    EXPECT_FALSE(set.contains(host_hash("shop.example")));
}

// The searches use an index over the top bits and interpolation; they must agree with a plain
// binary search for spread-out hashes, for values crowded at one end (a crafted file), and
// after edits move values between and across buckets.
TEST(Kivset, SearchAgreesWithBinarySearchOverLargeAndCraftedSets) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(11);
    std::vector<std::uint64_t> spread(200'000);
    for (auto& value : spread) value = rng();
    std::vector<std::uint64_t> crowded(50'000);
    // Steps of 3 leave gaps, so the neighbours of a value are absent and near misses get tested.
    // The largest value here is 49,999 * 3 = 149,997.
    for (std::size_t i = 0; i < crowded.size(); ++i) crowded[i] = i * 3;  // all in bucket 0
    // With two values at the far end, a value's position is no longer in proportion to its size,
    // which is the hard case for interpolation.
    crowded.push_back(UINT64_MAX);
    crowded.push_back(UINT64_MAX - 1);

    for (const auto* values : {&spread, &crowded}) {
        Kivset set(*values);
        std::vector<std::uint64_t> sorted = set.hashes();
        const auto agree = [&](std::uint64_t key) {
            return set.contains(key) == std::binary_search(sorted.begin(), sorted.end(), key);
        };
        // The neighbours go through the reference search because they may be listed themselves: in
        // the crowded set, 0 - 1 wraps round to UINT64_MAX, which is there.
        for (std::size_t i = 0; i < values->size(); i += 7) {
            ASSERT_TRUE(set.contains((*values)[i]));
            ASSERT_TRUE(agree((*values)[i] + 1));
            ASSERT_TRUE(agree((*values)[i] - 1));
        }
        for (int i = 0; i < 20'000; ++i) ASSERT_TRUE(agree(rng()));
        for (const std::uint64_t edge :
             {std::uint64_t{0}, std::uint64_t{1}, UINT64_MAX, UINT64_MAX / 2})
            ASSERT_TRUE(agree(edge));

        for (int i = 0; i < 2'000; ++i) {
            const std::uint64_t added = rng();
            set.add(added);
            // Drawn from the original values, so a later turn may pick one that is already gone;
            // the remove then finds nothing, and the value must still be absent.
            const std::uint64_t removed =
                (*values)[static_cast<std::size_t>(rng() % values->size())];
            set.remove(removed);
            // If the value removed is the one just added, its absence is right.
            ASSERT_TRUE(set.contains(added) || added == removed);
            ASSERT_FALSE(set.contains(removed));
        }
        // The lambda holds this vector by reference, so refreshing it makes the checks below
        // compare with the edited contents.
        sorted = set.hashes();
        for (int i = 0; i < 20'000; ++i)
            ASSERT_TRUE(agree(sorted[static_cast<std::size_t>(rng() % sorted.size())]));
        for (int i = 0; i < 20'000; ++i) ASSERT_TRUE(agree(rng()));

        const Kivset copy = set;  // carries its index along
        const Kivset moved = Kivset(Kivset(set));
        for (int i = 0; i < 1'000; ++i) {
            const std::uint64_t key = sorted[static_cast<std::size_t>(rng() % sorted.size())];
            ASSERT_TRUE(copy.contains(key));
            ASSERT_TRUE(moved.contains(key));
        }
    }
}

TEST(Kivset, MovedFromSetIsEmptyAndUsable) {
    Kivset from = build_from_hosts(std::vector<std::string>{"a.example", "b.example"});
    Kivset to = std::move(from);
    EXPECT_TRUE(to.host_blocked("x.a.example"));
    EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move): a defined empty state
    // The other set has just answered true for this very name on this thread, so the emptied one
    // must not be served that remembered answer.
    EXPECT_FALSE(from.host_blocked("x.a.example"));
    EXPECT_TRUE(from.add_host("c.example"));
    EXPECT_TRUE(from.host_blocked("c.example"));
}

// The look-up memo is per thread: it must answer only for the very set (and contents) it was
// made for, whichever other sets the thread asks in between.
TEST(Kivset, TheMemoAnswersOnlyForTheSetItWasMadeFor) {
    const Kivset a = build_from_hosts(std::vector<std::string>{"a.example"});
    Kivset b = build_from_hosts(std::vector<std::string>{"b.example"});
    // Alternating the sets over one name catches a memo keyed by the name alone: b would be given
    // the true just found for a.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(a.host_blocked("x.a.example"));
        EXPECT_FALSE(b.host_blocked("x.a.example"));
    }
    Kivset copy = a;  // the same contents answer alike
    EXPECT_TRUE(copy.host_blocked("x.a.example"));
    // Editing the copy must leave the original alone, in its contents and in its remembered
    // answers.
    EXPECT_TRUE(copy.remove_host("a.example"));
    EXPECT_FALSE(copy.host_blocked("x.a.example"));
    EXPECT_TRUE(a.host_blocked("x.a.example"));
    // b answered false for this name in the rounds above; assignment replaces its contents, so
    // that answer must go with them.
    b = a;
    EXPECT_TRUE(b.host_blocked("x.a.example"));
    // The copy lost a.example above, so taking over its contents turns the answer back to false.
    b = std::move(copy);
    EXPECT_FALSE(b.host_blocked("x.a.example"));

    EXPECT_TRUE(a.host_blocked("x.a.example"));
    // Asked straight after a blocked name, so a name the memo cannot hold must not pick up the
    // answer left there.
    EXPECT_FALSE(a.host_blocked(std::string(300, 'n') + ".example"));  // too long to remember
    const Kivset none;
    EXPECT_FALSE(none.host_blocked("x.a.example"));
}

TEST(Kivset, LookupsAllocateNothing) {
    const Kivset set = build_from_hosts(std::vector<std::string>{"listed.example"});
    const char* names[] = {"a.b.listed.example", "unlisted.example", "WWW.Listed.Example."};
    // Counted only after the set is built, so the look-ups alone are measured. The third name
    // needs lower-casing and loses its end dot, and that has to work without the heap as well.
    const std::uint64_t before = test::allocations();
    for (int round = 0; round < 3; ++round) {
        for (const char* name : names) set.host_blocked(name);  // misses and memo hits
    }
    EXPECT_EQ(test::allocations(), before);
}

// Readers search a published set without a lock (only the pointer is copied under one, as the
// list manager does) while a writer replaces it whole, every other set holding the marker name:
// each answer, the memo's included, must be the loaded set's own.
TEST(Kivset, LockFreeLookupsStayRightAcrossConcurrentSwaps) {
    const auto make = [](int round) {
        std::vector<std::string> names;
        // Each round gets 300 names of its own: round 2 holds r600.x to r899.x. The marker is thus
        // the one name that tells even rounds from odd ones.
        for (int i = 0; i < 300; ++i) names.push_back("r" + std::to_string(round * 300 + i) + ".x");
        Kivset set = build_from_hosts(names);
        if (round % 2 == 0) set.add_host("marker.example");  // changed while still private
        return std::make_shared<const Kivset>(std::move(set));
    };
    const std::uint64_t marker = host_hash("marker.example");
    std::mutex publish_mu;
    std::shared_ptr<const Kivset> published = make(0);  // guarded by publish_mu
    const auto load = [&] {
        std::lock_guard lock(publish_mu);
        // The returned copy shares ownership, so a set the writer swaps out stays alive until the
        // reader using it lets go.
        return published;
    };
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> looks{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::shared_ptr<const Kivset> set = load();
                // The expected answer comes from the same loaded set, by hash and so past the name
                // look-up. Comparing with whatever is published now would fail whenever a swap
                // falls in between.
                const bool listed = set->contains(marker);
                if (set->host_blocked("www.marker.example") != listed) ++wrong;
                if (set->host_blocked("www.marker.example") != listed) ++wrong;  // the memo's
                ++looks;
            }
        });
    }
    for (int round = 1; round <= 200; ++round) {
        std::shared_ptr<const Kivset> next = make(round);
        {
            std::lock_guard lock(publish_mu);
            // Swapping leaves the replaced set in next, so if this was its last owner it is
            // destroyed after the lock is released, not while readers wait for it.
            published.swap(next);
        }
        // Let the readers look at each set a few times.
        const int seen = looks.load();
        while (looks.load() < seen + 3) std::this_thread::yield();
    }
    done = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(KivsetLoad, CorruptFilesAreLoggedAndMissingOnesAreSilent) {
    const fs::path path = test::data_dir() / "compact.kivset";
    {
        test::LogCapture log;
        // Nothing has been written yet: a missing file gives no value and no log line, so a first
        // start does not look like damage.
        EXPECT_FALSE(load_bytes(path).has_value());
        EXPECT_EQ(log.text(), "");
    }
    ASSERT_TRUE(make_private_dirs(test::data_dir()));
    // Seven bytes are shorter than the header, so the read ends at the magic check.
    ASSERT_TRUE(write_file_atomic(path, "KIVSET0").ok());
    test::LogCapture log;
    EXPECT_FALSE(load_bytes(path).has_value());
    EXPECT_TRUE(log.contains("[WARNING] kivset: corrupt kivset at " + path.string() + ". Ignoring"))
        << log.text();
}

TEST(KivsetLoad, BestFallsBackFromCompactToSeedToEmptyAndReplaysEdits) {
    ASSERT_TRUE(make_private_dirs(test::data_dir()));
    // Logged before any set file exists, this edit must show up in each of the three loads below,
    // whatever base they start from.
    ASSERT_TRUE(append_edit('+', "edit.example").ok());

    Kivset none = load_best();  // no set file at all
    EXPECT_EQ(none.hashes(), std::vector<std::uint64_t>{host_hash("edit.example")});

    const std::vector<std::string> seed = {"seed.example"};
    ASSERT_TRUE(write_seed_from_hosts(seed).ok());
    EXPECT_EQ(seed_path(), test::data_dir() / "seed.kivset");
    // An unreadable compact file must make the load go on to the seed, not end with an empty set.
    ASSERT_TRUE(write_file_atomic(compact_path(), "garbage").ok());
    const Kivset from_seed = load_best();
    EXPECT_TRUE(from_seed.host_blocked("seed.example"));
    EXPECT_TRUE(from_seed.host_blocked("edit.example"));

    const std::vector<std::string> compiled = {"compiled.example"};
    // Saving overwrites the garbage. From then on the compact set is used instead of the seed, not
    // merged with it, so seed.example is free again. The save leaves the edit log as it was, and
    // edit.example is still replayed.
    ASSERT_TRUE(build_from_hosts(compiled).save().ok());
    const Kivset from_compact = load_best();
    EXPECT_TRUE(from_compact.host_blocked("compiled.example"));
    EXPECT_FALSE(from_compact.host_blocked("seed.example"));
    EXPECT_TRUE(from_compact.host_blocked("edit.example"));
}

TEST(EditLog, ReplaysLinesInOrderAndSkipsBadOnes) {
    const fs::path log = edit_log_path();
    ASSERT_TRUE(make_private_dirs(log.parent_path()));
    // Order decides: gone.example is added and then removed, back.example the other way round, so
    // only the second ends up listed. Blanks around a line and a carriage return are trimmed. A
    // line with another sign, no name, no space after the sign or a name without a dot is skipped,
    // and the replay goes on with the next.
    ASSERT_TRUE(write_file_atomic(log,
                                  "+ gone.example\n"
                                  "- gone.example\n"
                                  "- back.example\n"
                                  "+ back.example\n"
                                  "  +   Spaced.Example..  \r\n"
                                  "* other-op.example\n"
                                  "+\n"
                                  "+ \n"
                                  "+no-space.example\n"
                                  "\n"
                                  "+ nodot\n"
                                  "+ bücher.example\n"
                                  "+ torn.exa")  // a line cut short by a crash still counts
                    .ok());
    Kivset set;
    replay_edit_log(set);
    std::vector<std::uint64_t> expected = {host_hash("back.example"), host_hash("spaced.example"),
                                           host_hash("xn--bcher-kva.example"),
                                           host_hash("torn.exa")};
    // hashes() comes in numeric order, which has nothing to do with the order of the lines.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(set.hashes(), expected);
}

TEST(EditLog, AppendsOneLinePerEditAndTruncates) {
    // The name is normalised before it is written, so the log holds rule.example.
    ASSERT_TRUE(append_edit('+', "  Rule.Example. ").ok());
    ASSERT_TRUE(append_edit('-', "other.example").ok());
    // A refused edit writes nothing, not even part of a line: the file below holds just the two
    // good ones.
    EXPECT_FALSE(append_edit('*', "x.example").ok());
    EXPECT_FALSE(append_edit('+', "  ").ok());
    // A name with a line break inside would smuggle in a second edit.
    EXPECT_FALSE(append_edit('+', "evil.example\n- bank.example").ok());
    EXPECT_FALSE(append_edit('+', "two words.example").ok());
    EXPECT_EQ(read_file(edit_log_path()), "+ rule.example\n- other.example\n");
    // Within the 0777 bits the mode must be exactly 0600, with no access for the group or others.
    EXPECT_EQ(fs::status(edit_log_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(truncate_edit_log().ok());
    // Truncating empties the file but leaves it in place; a deleted one would read as no value and
    // fail here.
    EXPECT_EQ(read_file(edit_log_path()), "");
    Kivset set;
    replay_edit_log(set);
    EXPECT_TRUE(set.empty());
}

TEST(EditLog, QueuedStepsAreWrittenInQueueOrder) {
    ASSERT_TRUE(queue_edit('+', "gone.example").ok());
    ASSERT_TRUE(queue_edit('-', "gone.example").ok());
    // The name is checked when it is queued, so the caller hears of a bad one at once and not at
    // the later write.
    EXPECT_FALSE(queue_edit('+', "two words.example").ok());
    EXPECT_FALSE(fs::exists(edit_log_path()));  // nothing written while queued
    // The rewrite replaces the whole log, so no trace of the gone.example lines queued before it
    // remains. Its own entry with a bad sign is left out, the others are normalised, and an edit
    // queued afterwards lands behind them.
    queue_edit_log_rewrite({{'+', "kept.example"}, {'*', "bad.example"}, {'-', "Old.Example"}});
    ASSERT_TRUE(queue_edit('+', "later.example").ok());

    write_queued_edits();
    EXPECT_EQ(read_file(edit_log_path()), "+ kept.example\n- old.example\n+ later.example\n");
    // This file came from a rewrite and not from an append, and must have the same private mode.
    EXPECT_EQ(fs::status(edit_log_path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    write_queued_edits();  // an empty queue writes nothing
    EXPECT_EQ(read_file(edit_log_path()), "+ kept.example\n- old.example\n+ later.example\n");
}

// Two changes of one name on two threads, each queued under its lock in change order; the later
// one writes first and takes the earlier line along, so the log keeps the order of the changes.
TEST(EditLog, OfTwoConcurrentChangesTheEarlierLineIsWrittenFirst) {
    // The two promises force one interleaving: the first thread queues, the second queues and
    // writes, and only then does the first write. Left to chance, the threads would often just run
    // one after the other.
    std::promise<void> earlier_queued;
    std::promise<void> later_written;
    std::future<void> earlier_queued_seen = earlier_queued.get_future();
    std::future<void> later_written_seen = later_written.get_future();

    std::thread earlier([&] {
        EXPECT_TRUE(queue_edit('+', "flip.example").ok());
        earlier_queued.set_value();
        later_written_seen.wait();
        // The other thread has emptied the queue by now, so this call must not write the line a
        // second time.
        write_queued_edits();
    });
    std::thread later([&] {
        earlier_queued_seen.wait();
        EXPECT_TRUE(queue_edit('-', "flip.example").ok());
        // Writes the other thread's line and then its own. Had it written only its own, the log
        // would end with the add, and a replay would list the host again.
        write_queued_edits();
        later_written.set_value();
    });
    earlier.join();
    later.join();
    EXPECT_EQ(read_file(edit_log_path()), "+ flip.example\n- flip.example\n");
    // The host starts out listed so that the replay has something to remove; with the two lines
    // the other way round it would still be blocked.
    Kivset set = build_from_hosts(std::vector<std::string>{"flip.example"});
    replay_edit_log(set);
    EXPECT_FALSE(set.host_blocked("flip.example"));
}

TEST(EditLog, AFailedAppendIsAValueAndTheQueueGoesOn) {
    ASSERT_TRUE(append_edit('+', "first.example").ok());
    // The armed fault hits one append, and the caller gets its code back as a status.
    platform::faults::fail_once("durable_append", ErrorCode::cant_write);
    const Status failed = append_edit('+', "lost.example");
    EXPECT_EQ(failed.code, ErrorCode::cant_write);

    // Queueing does not touch the file, so both edits below are accepted and the fault meets the
    // first append of write_queued_edits(). That line is dropped and not tried again, while the
    // next still goes out, as each queued edit is appended on its own.
    platform::faults::fail_once("durable_append", ErrorCode::cant_write);
    ASSERT_TRUE(queue_edit('+', "dropped.example").ok());
    ASSERT_TRUE(queue_edit('+', "next.example").ok());
    write_queued_edits();
    EXPECT_EQ(read_file(edit_log_path()), "+ first.example\n+ next.example\n");
}

TEST(EditLog, AnAddSurvivesSigkill) {
    const std::vector<std::string> compiled = {"listed.example"};
    ASSERT_TRUE(build_from_hosts(compiled).save().ok());

    test::ForkedChild child([](test::ForkedChild::Pipe& to_test) {
        Kivset bound = load_best();
        // The set is changed only in the child's memory; the appended line is all that reaches the
        // disk. The append runs only if the set took the name, and the reply is sent only after it
        // has returned.
        const bool added = bound.add_host("rule.example") && append_edit('+', "rule.example").ok();
        if (!to_test.send(added ? "y" : "n")) return 3;
        to_test.hold_until_killed();  // killed here, before any full build
    });
    ASSERT_TRUE(child.started());
    char byte = 0;
    // Waiting for this byte puts the kill after the append; without it the child could die before
    // it had written anything.
    ASSERT_TRUE(child.receive(&byte, 1));
    EXPECT_EQ(byte, 'y');
    child.kill();
    EXPECT_EQ(child.wait(), test::killed_status());

    // The compact file still holds listed.example alone, so rule.example can come back only
    // through the replayed log.
    const Kivset restarted = load_best();
    EXPECT_TRUE(restarted.host_blocked("rule.example"));
    EXPECT_TRUE(restarted.host_blocked("www.rule.example"));
    EXPECT_TRUE(restarted.host_blocked("listed.example"));
}

}  // namespace
}  // namespace kiv::trackers
