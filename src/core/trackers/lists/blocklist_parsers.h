// Turn the text of one downloaded block list into host names in one normal form: hosts files,
// adblock filter lists, the Disconnect tracker JSON, and the plain IP lines of a threat feed.
// Pure functions on text; any thread (the list loader runs them on worker threads).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::trackers {

// Sorted ascending, no repeats.
using HostList = std::vector<std::string>;

// One list entry in normal form (trimmed, end dots dropped, IDNA A-label, lower-case, a valid
// host name with a dot and a letter), or "" when the entry is rejected.
std::string idna_host(std::string_view entry);

// "0.0.0.0 host" / "127.0.0.1 host" lines and lines of one host; local names skipped.
HostList parse_hosts_file(std::string_view text);

// "||host^" rules, optionally with "$" options; exception, path and wildcard rules skipped.
// A "$badfilter" rule cancels the same rule without it and never blocks by itself.
HostList parse_adblock_list(std::string_view text);

// The hosts of the categories Social, Tracking, Analytics, Advertising and Fingerprinting.
// Text that is not JSON of that shape gives nothing.
HostList parse_disconnect_json(std::string_view text);

// One IP address literal per line (IPv4 or IPv6), in canonical text form; every other line is
// skipped.
HostList parse_ip_lines(std::string_view text);

// The parser for a list's parser word, in any case: "adblock"/"easylist", "disconnect"/"json",
// anything else hosts. IP lines are chosen only by the threat feed, never by a word.
HostList parse_source_content(std::string_view parser, std::string_view text);

}  // namespace kiv::trackers
