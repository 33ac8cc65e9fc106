// Which programs hold a camera or a microphone open right now, where the system can tell it
// from outside those programs. Any thread; each call asks the system afresh and keeps nothing.
//
// On this backend a camera is a video device node (DEVICES/video<N>) and a microphone a sound
// capture node (DEVICES/snd/pcmC<card>D<device>c), and a program holds one while one of its
// open descriptors (/proc/PID/fd) names it. DEVICES is /dev, or the folder named by the
// environment variable KIV_DEVICE_FOLDER (read once), so that a stand-in device node in a
// private folder can be watched. Only the processes this user may look into are seen. Systems
// that keep such a record of their own (a consent store) answer unsupported here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kiv::platform {

enum class CaptureKind : std::uint8_t { camera, microphone };

struct CaptureHolder {
    CaptureKind kind = CaptureKind::camera;
    std::uint32_t pid = 0;
    std::string exe_path;  // the program's image path; its short name when the path is hidden
    std::string device;    // the device node's path
};

// True when capture_holders() can answer on this system.
bool capture_holders_supported();

// The folder the device nodes are looked for in.
const std::filesystem::path& capture_device_folder();

// One row per process and device it holds, by process id, then device path. Empty when nothing
// is held, when the system cannot tell, or when the process table cannot be read.
std::vector<CaptureHolder> capture_holders();
std::vector<CaptureHolder> capture_holders(const std::filesystem::path& device_folder);

}  // namespace kiv::platform
