/*
 * Finds the processes that hold a camera or microphone open by comparing the links in each
 * process's fd folder under /proc with the capture nodes of the device folder. The nodes are
 * collected first into a map keyed by resolved path, so each descriptor costs one link read and
 * one lookup. Matches are then sorted and reduced to one entry per process and node. A failure to
 * resolve the device folder or open /proc gives an empty list, which callers cannot tell from
 * nobody holding a device.
 */
#include "platform/capture_devices.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>
#include <tuple>

namespace kiv::platform {
namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "pcmC<card>D<device>c": a capture node; the playback nodes end in "p".
bool is_capture_node(std::string_view name) {
    if (!name.starts_with("pcmC") || !name.ends_with('c')) return false;
    // Cuts off the prefix and the final letter: "pcmC0D3c" has 8 characters, so 3 are kept from
    // index 4, "0D3". The shortest name that gets here, "pcmCc", leaves an empty text, which has
    // no 'D' and is refused.
    name = name.substr(4, name.size() - 5);
    const std::size_t d = name.find('D');
    return d != std::string_view::npos && all_digits(name.substr(0, d)) &&
           all_digits(name.substr(d + 1));
}

// The capture nodes present in the folder, by resolved path; a node that is not there cannot be
// held, so a PC without any skips the walk of every process's descriptors.
std::map<fs::path, CaptureKind> capture_nodes(const fs::path& folder) {
    std::map<fs::path, CaptureKind> nodes;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("video") && all_digits(name.substr(5)))
            nodes.emplace(folder / name, CaptureKind::camera);
    }
    // The constructor sets ec anew, so a failed walk of the first folder does not stop this one.
    for (fs::directory_iterator it(folder / "snd", ec), end; !ec && it != end; it.increment(ec))
        if (is_capture_node(it->path().filename().string()))
            nodes.emplace(folder / "snd" / it->path().filename(), CaptureKind::microphone);
    return nodes;
}

// The exe link cannot be read for some processes, so the name in comm stands in; the result may
// then be a bare name instead of a path, or empty when both reads fail.
std::string program_of(const fs::path& process) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink(process / "exe", ec);
    if (!ec && !exe.empty()) return exe.string();
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

bool capture_holders_supported() { return true; }

const fs::path& capture_device_folder() {
    // Read once, on the first call; a later change of the variable has no effect.
    static const fs::path folder = [] {
        const char* given = std::getenv("KIV_DEVICE_FOLDER");
        return fs::path(given != nullptr && *given != '\0' ? given : "/dev");
    }();
    return folder;
}

std::vector<CaptureHolder> capture_holders() { return capture_holders(capture_device_folder()); }

std::vector<CaptureHolder> capture_holders(const fs::path& device_folder) {
    std::vector<CaptureHolder> holders;
    std::error_code ec;
    // Descriptor links name the resolved node, so the folder is compared resolved too.
    const fs::path folder = fs::weakly_canonical(device_folder, ec);
    if (ec) return holders;
    const std::map<fs::path, CaptureKind> nodes = capture_nodes(folder);
    if (nodes.empty()) return holders;
    fs::directory_iterator processes("/proc", ec);
    if (ec) return holders;
    for (const fs::directory_iterator end; processes != end; processes.increment(ec)) {
        if (ec) break;
        const std::string pid = processes->path().filename().string();
        // Skips entries such as "self", which would list a process twice, and leaves only digits
        // for stoul.
        if (!all_digits(pid)) continue;
        // Another user's descriptors, or a process that ended meanwhile: nothing to read.
        std::error_code fd_ec;
        fs::directory_iterator fds(processes->path() / "fd", fd_ec);
        if (fd_ec) continue;
        std::string program;
        for (const fs::directory_iterator fd_end; fds != fd_end; fds.increment(fd_ec)) {
            if (fd_ec) break;
            std::error_code link_ec;
            const fs::path target = fs::read_symlink(fds->path(), link_ec);
            if (link_ec) continue;
            // Sockets and pipes have link texts such as "socket:[123]", which match no node.
            const auto node = nodes.find(target);
            if (node == nodes.end()) continue;
            if (program.empty()) program = program_of(processes->path());
            holders.push_back({.kind = node->second,
                               .pid = static_cast<std::uint32_t>(std::stoul(pid)),
                               .exe_path = program,
                               .device = target.string()});
        }
    }
    // Puts equal pid and device pairs side by side, as std::unique only drops neighbours: process
    // 40 with /dev/video0 on descriptors 5 and 9 gives two entries here and one after.
    std::sort(holders.begin(), holders.end(), [](const CaptureHolder& a, const CaptureHolder& b) {
        return std::tie(a.pid, a.device) < std::tie(b.pid, b.device);
    });
    // A program that opened one node twice holds it once.
    holders.erase(std::unique(holders.begin(), holders.end(),
                              [](const CaptureHolder& a, const CaptureHolder& b) {
                                  return a.pid == b.pid && a.device == b.device;
                              }),
                  holders.end());
    return holders;
}

}  // namespace kiv::platform
