/*
 * Pins down how the registry behaves behind one interface: typed values, names compared without
 * case, sorted listings, error codes, and changes made by several objects or processes. On Linux
 * the whole tree is one JSON hive file in the folder given to the constructor, so checks on that
 * file's path, bytes or mode are skipped elsewhere. Objects made on the same folder share their
 * data, which the tests that reopen a hive or write to it from two sides depend on. Failures are
 * provoked through faults named after the registry calls.
 */
#include "platform/registry.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "support/child_role.h"
#include "support/file_mode.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view INTERNET =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Registry objects made on this folder see the same hive, which is how a test reopens it or
// changes it from a second object or process.
fs::path hive_folder() { return test::scratch_dir() / "hive"; }

// Keeps the order in which values() gives the names, because the enumeration test compares the
// order and not just the presence.
std::vector<std::string> value_names(const Registry& reg, std::string_view key) {
    std::vector<std::string> names;
    for (const NamedValue& v : reg.values(key).value) names.push_back(v.name);
    return names;
}

// Makes the folder first, since the damaged-hive test puts its file there before the registry has
// written anything. Binary mode keeps the bytes exact for the later comparison, and the temporary
// stream is closed at the end of its statement, so the next read finds the whole text.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Registry, DefaultHiveLivesInThePlatformDataFolder) {
    if (!test::linux_backend()) GTEST_SKIP() << "the hive file stands for HKCU on Linux only";
    EXPECT_EQ(current_user().hive_path(), test::data_dir() / "platform" / "hive.json");
}

TEST(Registry, ValuesOfEveryTypeRoundTripThroughTheFile) {
    // The values sit at the edges of their types. The largest qword has no exact double, so
    // passing it through a floating-point JSON number would change it. The blob holds a NUL and
    // bytes that are not UTF-8, and one list has an empty item in the middle.
    const std::vector<std::pair<std::string, RegValue>> cases = {
        {"ProxyServer", RegValue::of_string("127.0.0.1:51235")},
        {"Empty", RegValue::of_string("")},
        {"Unicode", RegValue::of_string("caf\xc3\xa9 \xe2\x9c\x93")},
        {"Path", RegValue::of_expand_string("%USERPROFILE%\\kiv")},
        {"ProxyEnable", RegValue::of_dword(0xFFFFFFFFu)},
        {"Big", RegValue::of_qword(0xFFFFFFFFFFFFFFFFull)},
        {"Blob", RegValue::of_binary(std::string("\x00\xff\x80 \x01", 5))},
        {"List", RegValue::of_multi_string({"one", "", "three"})},
        {"NoItems", RegValue::of_multi_string({})},
    };
    {
        // This object is gone before the hive is opened again, so the values read below must come
        // from storage and not from its memory.
        Registry reg(hive_folder());
        ASSERT_TRUE(reg.create_key(INTERNET).ok());
        for (const auto& [name, value] : cases)
            ASSERT_TRUE(reg.set_value(INTERNET, name, value).ok()) << name;
    }
    Registry reopened(hive_folder());
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        const auto got = reopened.get_value(INTERNET, name);
        ASSERT_TRUE(got.ok()) << got.status.text();
        EXPECT_EQ(got.value, value);
    }
    if (!test::linux_backend()) return;  // the rest is about the hive file
    // One hive file and its lock: key names never become files.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(hive_folder()))
        files.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order, so the names are sorted before the comparison.
    // Comparing the exact list also shows that the writes left no temporary file behind.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"hive.json", "hive.lock"}));
    // Mode 0600 lets the owner read and write the hive and gives group and others no access.
    EXPECT_EQ(test::mode_of(reopened.hive_path()), 0600u);
}

TEST(Registry, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    Registry reg(hive_folder());
    ASSERT_TRUE(reg.create_key("Software\\Policies\\Google\\Chrome").ok());
    // The first two parts already exist in another case, so only Mozilla is added and the root
    // still has a single key, spelled "Software".
    ASSERT_TRUE(reg.create_key("SOFTWARE\\policies\\Mozilla").ok());
    EXPECT_TRUE(reg.key_exists("software\\POLICIES\\google\\CHROME"));
    EXPECT_EQ(reg.subkeys("").value, std::vector<std::string>{"Software"});
    EXPECT_EQ(reg.subkeys("software\\policies").value,
              (std::vector<std::string>{"Google", "Mozilla"}));

    const std::string chrome = "Software\\Policies\\Google\\Chrome";
    ASSERT_TRUE(reg.set_value(chrome, "QuicAllowed", RegValue::of_dword(1)).ok());
    // Writing under another case replaces both type and data, here the dword 1 by the text "off",
    // while the name stays "QuicAllowed".
    ASSERT_TRUE(reg.set_value(chrome, "QUICALLOWED", RegValue::of_string("off")).ok());
    const auto values = reg.values(chrome).value;
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "QuicAllowed");
    EXPECT_EQ(values[0].value, RegValue::of_string("off"));
    EXPECT_EQ(reg.get_value(chrome, "quicallowed").value, RegValue::of_string("off"));
}

TEST(Registry, EnumerationIsSortedWithoutCaseAndStable) {
    Registry reg(hive_folder());
    const std::string key = "Software\\Kiv";
    for (const char* name : {"b", "A", "c", "_x", "B2"}) {
        ASSERT_TRUE(reg.create_key(key + "\\" + name).ok());
        ASSERT_TRUE(reg.set_value(key, name, RegValue::of_dword(1)).ok());
    }
    // The names were created in a different order. Comparing as lower case puts "_" (0x5F) before
    // "a" (0x61); as upper case it would come after "C" (0x43) and "_x" would be last. "b" comes
    // before "B2" because it is the shorter of two names that start alike.
    const std::vector<std::string> expected = {"_x", "A", "b", "B2", "c"};
    EXPECT_EQ(reg.subkeys(key).value, expected);
    EXPECT_EQ(value_names(reg, key), expected);
    ASSERT_TRUE(reg.delete_value(key, "b").ok());
    // A value deleted and set again must return to its sorted place, not to the end of the list.
    ASSERT_TRUE(reg.set_value(key, "b", RegValue::of_dword(2)).ok());
    EXPECT_EQ(value_names(reg, key), expected);
}

TEST(Registry, DeleteKeyRemovesTheWholeSubtree) {
    Registry reg(hive_folder());
    ASSERT_TRUE(reg.create_key("Root\\Gone\\Deeper\\Deepest").ok());
    ASSERT_TRUE(reg.set_value("Root\\Gone\\Deeper", "v", RegValue::of_string("x")).ok());
    ASSERT_TRUE(reg.create_key("Root\\Kept").ok());

    // The key is named in another case than it was made with, and it holds both a nested key and a
    // value further down, so a delete that handled only empty keys or exact spellings would fail
    // here.
    ASSERT_TRUE(reg.delete_key("root\\GONE").ok());
    EXPECT_FALSE(reg.key_exists("Root\\Gone"));
    EXPECT_FALSE(reg.key_exists("Root\\Gone\\Deeper\\Deepest"));
    EXPECT_EQ(reg.get_value("Root\\Gone\\Deeper", "v").status.code, ErrorCode::file_not_found);
    EXPECT_EQ(reg.subkeys("Root").value, std::vector<std::string>{"Kept"});

    // A key made again under the same name starts empty.
    ASSERT_TRUE(reg.create_key("Root\\Gone").ok());
    // If the delete had only hidden the key, Deeper would turn up again here.
    EXPECT_TRUE(reg.subkeys("Root\\Gone").value.empty());
}

TEST(Registry, MissingThingsAndBadInputGiveWindowsErrorCodes) {
    Registry reg(hive_folder());
    ASSERT_TRUE(reg.create_key("A").ok());
    struct Case {
        const char* what;
        Status status;
        ErrorCode expected;
    };
    // The calls run from top to bottom while this array is built, so the loop below only compares
    // results. The list with an empty last item is refused, although the round-trip test stores an
    // empty item in the middle. The dword case uses 1 << 32 = 4294967296, one more than 32 bits
    // can hold.
    const Case cases[] = {
        {"missing key", reg.open_key("A\\B"), ErrorCode::file_not_found},
        {"missing value", reg.get_value("A", "nope").status, ErrorCode::file_not_found},
        {"value on a missing key", reg.set_value("A\\B", "v", RegValue::of_dword(1)),
         ErrorCode::file_not_found},
        {"delete missing value", reg.delete_value("A", "nope"), ErrorCode::file_not_found},
        {"delete missing key", reg.delete_key("A\\B"), ErrorCode::file_not_found},
        {"subkeys of a missing key", reg.subkeys("Q").status, ErrorCode::file_not_found},
        {"delete the root", reg.delete_key(""), ErrorCode::access_denied},
        {"leading backslash", reg.create_key("\\A"), ErrorCode::invalid_parameter},
        {"empty name inside", reg.create_key("A\\\\B"), ErrorCode::invalid_parameter},
        {"trailing backslash", reg.values("A\\").status, ErrorCode::invalid_parameter},
        {"key name too long", reg.create_key(std::string(256, 'k')), ErrorCode::invalid_parameter},
        {"broken UTF-8 name", reg.create_key("A\\\xff"), ErrorCode::invalid_parameter},
        {"broken UTF-8 text", reg.set_value("A", "v", RegValue::of_string("\xc3")),
         ErrorCode::invalid_parameter},
        {"NUL in text", reg.set_value("A", "v", RegValue::of_string(std::string("a\0b", 3))),
         ErrorCode::invalid_parameter},
        {"empty last list item", reg.set_value("A", "v", RegValue::of_multi_string({"a", ""})),
         ErrorCode::invalid_parameter},
        {"dword above 32 bits", reg.set_value("A", "v", RegValue{ValueType::dword, {}, 1ull << 32}),
         ErrorCode::invalid_parameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status.code, c.expected) << c.status.text();
    }
#ifdef _WIN32
    // On Windows the text opens with the error number and the system's wording, and the detail
    // comes last. In other builds the detail stands alone.
    EXPECT_EQ(reg.open_key("A\\B").text(),
              "[WinError 2] The system cannot find the file specified: no such key");
    EXPECT_EQ(reg.get_value("A", "nope").status.text(),
              "[WinError 2] The system cannot find the file specified: no such value");
#else
    EXPECT_EQ(reg.open_key("A\\B").text(), "no such key");
    EXPECT_EQ(reg.get_value("A", "nope").status.text(), "no such value");
#endif
    // The refused writes to A must not have left a value behind, not even part of one.
    EXPECT_TRUE(reg.values("A").value.empty());
}

TEST(Registry, InjectedFailuresSurfaceAsTheirErrorCode) {
    Registry reg(hive_folder());
    ASSERT_TRUE(reg.create_key("K").ok());

    faults::fail_once("registry.set_value", ErrorCode::access_denied);
    const Status failed = reg.set_value("K", "v", RegValue::of_dword(1));
    EXPECT_EQ(failed.code, ErrorCode::access_denied);
    // access_denied carries the number Windows itself uses for that error, 5.
    EXPECT_EQ(failed.number(), 5u);
    EXPECT_EQ(reg.get_value("K", "v").status.code,
              ErrorCode::file_not_found);                              // nothing was written
    EXPECT_TRUE(reg.set_value("K", "v", RegValue::of_dword(1)).ok());  // only once

    // The second of a run of writes fails, as a policy list written value by value would see.
    faults::inject("registry.set_value", {.code = ErrorCode::cant_write, .times = 1, .skip = 1});
    // skip = 1 lets this write through, times = 1 spends the failure on the next one, and the
    // third succeeds again.
    EXPECT_TRUE(reg.set_value("K", "1", RegValue::of_string("a")).ok());
    EXPECT_EQ(reg.set_value("K", "2", RegValue::of_string("b")).code, ErrorCode::cant_write);
    EXPECT_TRUE(reg.set_value("K", "3", RegValue::of_string("c")).ok());

    faults::fail_always("registry.open_key", ErrorCode::access_denied);
    // key_exists() gives just a bool, so a key that cannot be opened looks the same as one that is
    // not there. It is asked twice to show that this fault, unlike fail_once, lasts until it is
    // cleared.
    EXPECT_FALSE(reg.key_exists("K"));
    EXPECT_FALSE(reg.key_exists("K"));
    faults::clear("registry.open_key");
    EXPECT_TRUE(reg.key_exists("K"));
}

TEST(Registry, DamagedHiveReadsEmptyAndIsKeptBeforeTheNextWrite) {
    if (!test::linux_backend()) GTEST_SKIP() << "the hive file stands for HKCU on Linux only";
    // The first two texts do not parse as JSON. The others do, but break the hive's own rules:
    // there is no root, "A" and "a" are the same name without case, and 4294967296 is one above
    // the largest dword.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"not JSON", "this is not a hive {"},
        {"cut short", "{\"hive\": 1, \"root\": {\"values\": [], \"keys\": ["},
        {"wrong shape", "{\"hive\": 1}"},
        {"same key twice",
         R"({"hive":1,"root":{"values":[],"keys":[{"name":"A","values":[],"keys":[]},)"
         R"({"name":"a","values":[],"keys":[]}]}})"},
        {"dword out of range",
         R"({"hive":1,"root":{"values":[{"name":"v","type":"dword","data":4294967296}],"keys":[]}})"},
    };
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        // Each kind of damage gets its own folder, so the hive and the kept copy of one round
        // cannot be taken for those of the next.
        const fs::path folder = hive_folder() / what;
        Registry reg(folder);
        write_text(reg.hive_path(), bytes);

        // A damaged hive counts as an empty one, so a key is simply not found and the root still
        // lists without an error.
        EXPECT_EQ(reg.open_key("A").code, ErrorCode::file_not_found);
        const auto root = reg.subkeys("");
        EXPECT_TRUE(root.ok());
        EXPECT_TRUE(root.value.empty());
        EXPECT_EQ(read_file(reg.hive_path()), bytes);  // reads never touch the file

        // This is the first write, the moment at which the damaged file gets replaced. Its bytes
        // must be in hive.json.bad by then, or they would be lost, and the new hive starts with
        // nothing but this key.
        ASSERT_TRUE(reg.create_key("Fresh").ok());
        EXPECT_EQ(read_file(folder / "hive.json.bad"), bytes);
        EXPECT_EQ(reg.subkeys("").value, std::vector<std::string>{"Fresh"});
    }
}

constexpr int VALUES_PER_WRITER = 40;

// Sets VALUES_PER_WRITER dword values named prefix0, prefix1, ... under `key`; true when every
// write succeeded.
bool write_values(Registry& reg, const std::string& key, const std::string& prefix) {
    bool all_ok = true;
    for (int i = 0; i < VALUES_PER_WRITER; ++i) {
        // The write stands on the left of &&, so it runs even after an earlier one has failed.
        // With the operands swapped, the first failure would skip all the writes after it.
        all_ok = reg.set_value(key, prefix + std::to_string(i),
                               RegValue::of_dword(static_cast<std::uint32_t>(i)))
                     .ok() &&
                 all_ok;
    }
    return all_ok;
}

// Another process writing: hive folder, key, prefix.
const test::ChildRole writer_role("registry.write", [](const std::vector<std::string>& args) {
    Registry reg(args.at(0));
    // Said just before the writing starts, so the parent, which waits for it, begins its own
    // writes at about the same time.
    test::tell_test("up");
    return write_values(reg, args.at(1), args.at(2)) ? 0 : 1;
});

// Reads may reuse the last parse of the file, so every kind of change must still be seen: a
// write through another object, and bytes put in place over the file.
TEST(Registry, AReadSeesEveryChangeOfTheFile) {
    Registry reader(hive_folder());
    Registry writer(hive_folder());
    ASSERT_TRUE(writer.create_key("K").ok());
    ASSERT_TRUE(writer.set_value("K", "v", RegValue::of_dword(1)).ok());
    // This read gives the reader something it could hold on to. The reads after the next write and
    // after the delete would then show the old state if a kept parse were used without checking
    // the file.
    EXPECT_EQ(reader.get_value("K", "v").value, RegValue::of_dword(1));
    ASSERT_TRUE(writer.set_value("K", "v", RegValue::of_dword(2)).ok());
    EXPECT_EQ(reader.get_value("K", "v").value, RegValue::of_dword(2));
    ASSERT_TRUE(writer.delete_key("K").ok());
    EXPECT_EQ(reader.open_key("K").code, ErrorCode::file_not_found);
    if (!test::linux_backend()) return;
    write_text(reader.hive_path(), "not a hive");
    EXPECT_TRUE(reader.subkeys("").value.empty());
    // A good hive put in place of a damaged one must be read again, so the failed parse before it
    // must not stick.
    write_text(reader.hive_path(),
               R"({"hive":1,"root":{"values":[],"keys":[{"name":"Back","values":[],"keys":[]}]}})");
    EXPECT_EQ(reader.subkeys("").value, std::vector<std::string>{"Back"});
}

TEST(Registry, TwoProcessesWritingOneKeyLoseNothing) {
    Registry reg(hive_folder());
    const std::string key = "Software\\Kiv\\Shared";
    // The key has to exist before either side writes, since setting a value on a missing key fails
    // with file_not_found.
    ASSERT_TRUE(reg.create_key(key).ok());
    // Both write at once once the child is up.
    test::Program child(
        test::this_program(),
        test::child_role_args("registry.write", {hive_folder().string(), key, "child"}));
    ASSERT_TRUE(child.read_until("up")) << child.output();
    // On Linux each write changes the one shared hive file. If the two processes did not take
    // turns over reading, changing and writing it back, one could put back a state that lacks the
    // other's latest value.
    const bool all_ok = write_values(reg, key, "parent");
    // Waits for the child to end, so the values are counted after its last write.
    EXPECT_EQ(child.exit_status(), 0) << child.output();
    EXPECT_TRUE(all_ok);
    const auto values = reg.values(key);
    ASSERT_TRUE(values.ok());
    // The prefixes differ, so the two sets of names do not overlap: child0 to child39 and parent0
    // to parent39 make 80 values.
    EXPECT_EQ(values.value.size(), 2u * VALUES_PER_WRITER);
    for (const char* who : {"child", "parent"}) {
        // The count alone would not show a value stored under the wrong name or with the wrong
        // number, so each one is read back and compared.
        for (int i = 0; i < VALUES_PER_WRITER; ++i) {
            EXPECT_EQ(reg.get_value(key, who + std::to_string(i)).value,
                      RegValue::of_dword(static_cast<std::uint32_t>(i)));
        }
    }
}

}  // namespace
}  // namespace kiv::platform
