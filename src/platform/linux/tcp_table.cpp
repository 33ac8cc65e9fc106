/*
 * Lists established TCP connections with the process behind each, from the files under the given
 * proc root. established_tcp() first reads the IPv4 and IPv6 tables, whose rows name a socket
 * inode but no process. It then indexes the rows by inode, and find_owners() walks the processes'
 * fd folders to fill in pid and name. The row list and the inode list run in parallel, so an index
 * into one fits the other. A row whose owner isn't found stays in the result.
 */
#include "platform/tcp_table.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include "platform/linux/posix_status.h"

namespace kiv::platform {
namespace {

constexpr std::string_view ESTABLISHED = "01";  // TCP_ESTABLISHED in the kernel's table

// True means only that the file could be opened: a read error other than EINTR ends the loop as
// end of file does, and `out` keeps what came before it.
bool read_whole(const std::string& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

// The next space-separated field of `line`, consumed from it.
std::string_view next_field(std::string_view& line) {
    // The kernel pads its columns, so a run of spaces counts as one separator; an empty field
    // means the line is used up.
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const auto end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

template <class T>
bool parse_number(std::string_view text, T& out, int base) {
    // The number must fill the whole text: "12x", an empty text and a value too large for T all
    // fail.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size();
}

// The kernel prints each 32-bit word of the address as the raw in-memory word in hex, so copying
// the parsed words back gives the address bytes in network order.
bool remote_text(std::string_view hex, int family, std::string& out) {
    // An IPv4 address is one word of 8 hex digits, an IPv6 address four. On a little-endian
    // machine 0100007F becomes a word with the bytes 7F 00 00 01 in memory, which prints as
    // 127.0.0.1.
    const std::size_t words = family == AF_INET ? 1 : 4;
    if (hex.size() != words * 8) return false;
    std::uint32_t raw[4] = {};
    for (std::size_t i = 0; i < words; ++i)
        if (!parse_number(hex.substr(i * 8, 8), raw[i], 16)) return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(family, raw, text, sizeof text) == nullptr) return false;
    out = text;
    return true;
}

// Appends the established rows of one table; gives the socket inode of each row appended.
bool read_table(const std::string& path, int family, std::vector<TcpConnection>& out,
                std::vector<std::uint64_t>& inodes) {
    std::string text;
    if (!read_whole(path, text)) return false;
    std::string_view rest(text);
    // A text without a newline gives npos, and npos + 1 wraps to 0, so nothing is cut.
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));  // the header line
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        next_field(line);  // slot
        next_field(line);  // local address
        const std::string_view remote = next_field(line);
        if (next_field(line) != ESTABLISHED) continue;
        for (int skip = 0; skip < 5; ++skip) next_field(line);  // queues, timers, uid, timeout
        std::uint64_t inode = 0;
        const auto colon = remote.find(':');
        TcpConnection row;
        // Row and inode are appended together, and only after address, port and inode have all
        // parsed, so the two lists keep the same length. The port is plain hex: 01BB gives 443.
        if (colon == std::string_view::npos ||
            !remote_text(remote.substr(0, colon), family, row.remote_ip) ||
            !parse_number(remote.substr(colon + 1), row.remote_port, 16) ||
            !parse_number(next_field(line), inode, 10))
            continue;
        out.push_back(std::move(row));
        inodes.push_back(inode);
    }
    return true;
}

bool all_digits(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

std::string process_name(const std::string& pid_folder) {
    std::string name;
    read_whole(pid_folder + "/comm", name);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

// Gives each wanted socket inode to the process whose fd folder links to it.
void find_owners(const std::string& proc_root,
                 std::unordered_map<std::uint64_t, std::vector<std::size_t>>& wanted,
                 std::vector<TcpConnection>& rows) {
    DIR* processes = ::opendir(proc_root.c_str());
    if (processes == nullptr) return;
    constexpr std::string_view SOCKET_PREFIX = "socket:[";
    std::string fd_path;
    char link[64];
    while (const dirent* entry = ::readdir(processes)) {
        if (wanted.empty()) break;
        if (!all_digits(entry->d_name)) continue;
        const std::string pid_folder = proc_root + "/" + entry->d_name;
        DIR* fds = ::opendir((pid_folder + "/fd").c_str());
        if (fds == nullptr) continue;  // gone, or not ours to see
        int pid = 0;
        parse_number(std::string_view(entry->d_name), pid, 10);
        std::string name;
        bool named = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (!all_digits(fd->d_name)) continue;
            fd_path.assign(pid_folder).append("/fd/").append(fd->d_name);
            const ssize_t size = ::readlink(fd_path.c_str(), link, sizeof link);
            if (size <= 0) continue;
            // readlink() writes no terminating zero, so the view carries the size. A target cut
            // off at 64 bytes lacks the closing bracket and is passed over. For socket:[12345] the
            // size is 14, and 14 - 8 - 1 leaves the 5 digits.
            const std::string_view target(link, static_cast<std::size_t>(size));
            if (!target.starts_with(SOCKET_PREFIX) || !target.ends_with(']')) continue;
            std::uint64_t inode = 0;
            if (!parse_number(
                    target.substr(SOCKET_PREFIX.size(), target.size() - SOCKET_PREFIX.size() - 1),
                    inode, 10))
                continue;
            const auto found = wanted.find(inode);
            if (found == wanted.end()) continue;
            // The name is read once per process, and only if it holds a wanted socket.
            if (!named) {
                name = process_name(pid_folder);
                named = true;
            }
            for (const std::size_t index : found->second) {
                rows[index].pid = pid;
                rows[index].process_name = name;
            }
            // Several processes can hold one socket after a fork; the first one met gets the rows,
            // and later ones find nothing here.
            wanted.erase(found);
        }
        ::closedir(fds);
    }
    ::closedir(processes);
}

}  // namespace

Result<std::vector<TcpConnection>> established_tcp(const std::string& proc_root) {
    std::vector<TcpConnection> rows;
    std::vector<std::uint64_t> inodes;
    const bool v4 = read_table(proc_root + "/net/tcp", AF_INET, rows, inodes);
    const bool v6 = read_table(proc_root + "/net/tcp6", AF_INET6, rows, inodes);
    // One table is enough, since a system without IPv6 has no tcp6 file; the call fails when
    // neither opens.
    if (!v4 && !v6) return {linux_backend::from_errno(errno, "open " + proc_root + "/net/tcp"), {}};
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> wanted;
    wanted.reserve(inodes.size());
    for (std::size_t i = 0; i < inodes.size(); ++i)
        if (inodes[i] != 0) wanted[inodes[i]].push_back(i);
    find_owners(proc_root, wanted, rows);
    return {Status::success(), std::move(rows)};
}

}  // namespace kiv::platform
