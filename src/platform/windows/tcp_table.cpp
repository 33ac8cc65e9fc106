// The connections come from GetExtendedTcpTable, each row with its owner's id, and the owners'
// names from one process snapshot. A table laid out as /proc is a Linux form: a root other than
// the system's is refused here.
#include "platform/tcp_table.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/socket_calls.h"

#include <iphlpapi.h>
#include <tlhelp32.h>

#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_status.h"

namespace kiv::platform {
namespace {

// The table of one family, or the system's error number.
std::unique_ptr<unsigned char[]> read_table(ULONG family, DWORD& error) {
    DWORD size = 0;
    std::unique_ptr<unsigned char[]> buffer;
    // The table may grow between the size query and the read.
    for (int attempt = 0; attempt < 4; ++attempt) {
        error = ::GetExtendedTcpTable(buffer.get(), &size, FALSE, family,
                                      TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (error == NO_ERROR) return buffer;
        if (error != ERROR_INSUFFICIENT_BUFFER) return nullptr;
        buffer = std::make_unique<unsigned char[]>(size);
    }
    return nullptr;
}

std::string ipv4_text(DWORD address) {
    sockaddr_in socket{};
    socket.sin_family = AF_INET;
    socket.sin_addr.s_addr = address;  // already in network order
    return address_text(reinterpret_cast<const sockaddr*>(&socket));
}

std::string ipv6_text(const UCHAR (&address)[16]) {
    sockaddr_in6 socket{};
    socket.sin6_family = AF_INET6;
    std::memcpy(&socket.sin6_addr, address, sizeof address);
    return address_text(reinterpret_cast<const sockaddr*>(&socket));
}

// The port fields hold the network-order port in their low 16 bits.
std::uint16_t port_of(DWORD field) { return ntohs(static_cast<u_short>(field & 0xFFFF)); }

std::unordered_map<DWORD, std::string> process_names() {
    std::unordered_map<DWORD, std::string> names;
    const windows_backend::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return names;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry))
        names.emplace(entry.th32ProcessID, windows_backend::to_utf8(entry.szExeFile));
    return names;
}

}  // namespace

Result<std::vector<TcpConnection>> established_tcp(const std::string& proc_root) {
    if (proc_root != SYSTEM_PROC_ROOT)
        return {Status::failure(ErrorCode::not_supported, "no /proc tree on this system"), {}};
    DWORD v4_error = 0;
    DWORD v6_error = 0;
    const auto v4 = read_table(AF_INET, v4_error);
    const auto v6 = read_table(AF_INET6, v6_error);
    if (!v4 && !v6) return {windows_backend::from_win32(v4_error, "GetExtendedTcpTable"), {}};
    std::vector<TcpConnection> rows;
    if (v4) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.get());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (row.dwState != MIB_TCP_STATE_ESTAB) continue;
            rows.push_back({ipv4_text(row.dwRemoteAddr),
                            port_of(row.dwRemotePort),
                            static_cast<int>(row.dwOwningPid),
                            {}});
        }
    }
    if (v6) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.get());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (row.dwState != MIB_TCP_STATE_ESTAB) continue;
            rows.push_back({ipv6_text(row.ucRemoteAddr),
                            port_of(row.dwRemotePort),
                            static_cast<int>(row.dwOwningPid),
                            {}});
        }
    }
    const auto names = process_names();
    for (TcpConnection& row : rows) {
        const auto found = names.find(static_cast<DWORD>(row.pid));
        if (found != names.end()) row.process_name = found->second;
    }
    return {Status::success(), std::move(rows)};
}

}  // namespace kiv::platform
