// The log-on task definition: its bytes against the golden file, the Arguments element only
// when there are arguments, the five XML characters escaped, and text past ASCII in UTF-16LE.
#include "platform/logon_task_xml.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"

namespace kiv::platform {
namespace {

std::string golden() {
    return read_file(std::filesystem::path(KIV_FIXTURES) / "session_start" /
                     "logon_task.xml.golden")
        .value_or("<missing fixture>");
}

// The part of the document between <Exec> and </Exec>.
std::string exec_element(std::string_view command) {
    const std::string text = logon_task_text(command);
    const std::size_t start = text.find("    <Exec>\n");
    const std::size_t end = text.find("    </Exec>\n");
    if (start == std::string::npos || end == std::string::npos) return "<no Exec>";
    return text.substr(start, end - start);
}

TEST(LogonTaskXml, AProgramPathWithSpacesIsTheWholeCommandAndTheBytesAreTheGoldenOnes) {
    const std::string bytes = logon_task_xml(R"("C:\Program Files\Kiv\kiv.exe")");
    EXPECT_EQ(bytes, golden());
    EXPECT_EQ(exec_element(R"("C:\Program Files\Kiv\kiv.exe")"),
              "    <Exec>\n      <Command>C:\\Program Files\\Kiv\\kiv.exe</Command>\n");
}

TEST(LogonTaskXml, TheExecElementCarriesTheSplitCommandEscaped) {
    struct Case {
        const char* command;
        const char* exec;
    };
    const Case cases[] = {
        {R"("C:\Py\python.exe" "C:\dev\kiv\start.py")",
         "    <Exec>\n      <Command>C:\\Py\\python.exe</Command>\n"
         "      <Arguments>C:\\dev\\kiv\\start.py</Arguments>\n"},
        {R"("C:\R&D\<Kiv>\it's\kiv.exe" --say "a" > 'b')",
         "    <Exec>\n      <Command>C:\\R&amp;D\\&lt;Kiv&gt;\\it&apos;s\\kiv.exe</Command>\n"
         "      <Arguments>--say &quot;a&quot; &gt; &apos;b&apos;</Arguments>\n"},
        {"kiv.exe", "    <Exec>\n      <Command>kiv.exe</Command>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(exec_element(c.command), c.exec);
    }
}

TEST(LogonTaskXml, TheFileIsUtf16LittleEndianAfterItsMark) {
    // é is one unit, U+1F512 a surrogate pair, a malformed byte the replacement character.
    const std::string bytes = logon_task_xml("\"C:\\K\xC3\xA9v\\\xF0\x9F\x94\x92\\\xFF.exe\"");
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::string command = std::string("<\0C\0o\0m\0m\0a\0n\0d\0>\0", 18) +
                                std::string("C\0:\0\\\0K\0\xE9\0v\0\\\0", 14) +
                                std::string("\x3D\xD8\x12\xDD\\\0\xFD\xFF.\0e\0x\0e\0<\0", 18);
    EXPECT_NE(bytes.find(command), std::string::npos);
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(">\0\n\0", 4));
}

}  // namespace
}  // namespace kiv::platform
