/*
 * Builds the task definition in two stages. The first splits the launch command and sets its
 * escaped program and arguments into a fixed XML frame held as UTF-8; the second re-encodes that
 * text as UTF-16LE and puts the byte-order mark in front. Escaping comes before encoding because
 * it works on single bytes.
 */
#include "platform/logon_task_xml.h"

#include "common/text.h"
#include "platform/launch_command.h"

namespace kiv::platform {
namespace {

// The five characters XML gives a meaning.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // One pass over the input, so an ampersand written by a replacement is not escaped again: a&b
    // gives a&amp;b. The bytes of a multi-byte UTF-8 character are all above 0x7F, so they match
    // no case and pass through unchanged.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The low byte goes first, which makes the result little-endian: 0xD83D is written as 3D D8.
void put_unit(std::string& out, char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}

// Malformed UTF-8 becomes U+FFFD; code points past the first plane become surrogate pairs.
std::string utf16le(std::string_view text) {
    std::string out;
    out.reserve(2 * text.size());
    while (!text.empty()) {
        // The loop ends because each call takes what it read off the front of the view.
        const char32_t point = next_code_point(text);
        if (point < 0x10000) {
            put_unit(out, point);
        } else {
            // U+1F600 leaves 0xF600 here: its top ten bits, 0x3D, give the high surrogate 0xD83D
            // and its low ten, 0x200, give the low surrogate 0xDE00. The high one must come first.
            const char32_t above = point - 0x10000;
            put_unit(out, 0xD800 + (above >> 10));
            put_unit(out, 0xDC00 + (above & 0x3FF));
        }
    }
    return out;
}

}  // namespace

std::string logon_task_text(std::string_view launch_command) {
    const LaunchParts parts = split_launch_command(launch_command);
    // The declaration names UTF-16 while the string is still UTF-8, so this text suits a file only
    // after logon_task_xml has encoded it. The Context of the actions must match the id of the
    // principal, since that is how the action finds its account.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
        "  <RegistrationInfo>\n"
        "    <URI>\\" +
        std::string(LOGON_TASK_NAME) +
        "</URI>\n"
        "  </RegistrationInfo>\n"
        "  <Triggers>\n"
        "    <LogonTrigger>\n"
        "      <Enabled>true</Enabled>\n"
        "      <Delay>PT12S</Delay>\n"
        "    </LogonTrigger>\n"
        "  </Triggers>\n"
        "  <Principals>\n"
        "    <Principal id=\"Author\">\n"
        "      <LogonType>InteractiveToken</LogonType>\n"
        "      <RunLevel>LeastPrivilege</RunLevel>\n"
        "    </Principal>\n"
        "  </Principals>\n"
        "  <Settings>\n"
        "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
        "    <AllowHardTerminate>true</AllowHardTerminate>\n"
        "    <StartWhenAvailable>true</StartWhenAvailable>\n"
        "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
        "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
        "    <Enabled>true</Enabled>\n"
        "    <Hidden>false</Hidden>\n"
        "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
        "    <WakeToRun>false</WakeToRun>\n"
        "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
        "    <Priority>7</Priority>\n"
        "    <RestartOnFailure>\n"
        "      <Interval>PT1M</Interval>\n"
        "      <Count>3</Count>\n"
        "    </RestartOnFailure>\n"
        "  </Settings>\n"
        "  <Actions Context=\"Author\">\n"
        "    <Exec>\n"
        "      <Command>" +
        escaped(parts.program) + "</Command>\n";
    // Quotes survive as entities: --name "A&B" is written as --name &quot;A&amp;B&quot;.
    if (!parts.arguments.empty())
        xml += "      <Arguments>" + escaped(parts.arguments) + "</Arguments>\n";
    xml +=
        "    </Exec>\n"
        "  </Actions>\n"
        "</Task>\n";
    return xml;
}

std::string logon_task_xml(std::string_view launch_command) {
    return "\xFF\xFE" + utf16le(logon_task_text(launch_command));
}

}  // namespace kiv::platform
