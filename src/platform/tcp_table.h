// The PC's TCP connections (IPv4 and IPv6) with the process that owns each one, as the system
// reports them at the moment of the call. Any thread; each call reads the system afresh and keeps
// nothing. It walks every process's open files, so keep it off the engine loop.
//
// On this backend the table comes from PROC/net/tcp and tcp6, each socket's inode matched to the
// PROC/PID/fd links that hold it; PROC is "/proc" unless a test or a benchmark names a fixture
// tree laid out the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace kiv::platform {

struct TcpConnection {
    std::string remote_ip;  // text form: "192.0.2.7", "2001:db8::7"
    std::uint16_t remote_port = 0;
    int pid = 0;               // 0 when no process we can see holds the socket
    std::string process_name;  // "" when the process is gone or hidden from us
};

inline constexpr const char* SYSTEM_PROC_ROOT = "/proc";

// The established connections only. A table that cannot be read at all is a failure; a process
// that vanishes or hides its files mid-walk just leaves its sockets without an owner.
Result<std::vector<TcpConnection>> established_tcp(const std::string& proc_root = SYSTEM_PROC_ROOT);

}  // namespace kiv::platform
