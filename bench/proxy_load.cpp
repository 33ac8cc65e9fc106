// Load for bench/proxy_bench.sh, run by hand; everything on 127.0.0.1:
//   kiv_proxy_load sink PORT
//     The far end of every tunnel. A connection's first byte picks its job: 'u' reads up to a
//     closing '!' and answers the byte count (8 bytes, little-endian); 'd' sends until the
//     peer leaves; 'e' echoes.
//   kiv_proxy_load upload|download PROXY SINK_PORT CONNECTIONS SECONDS
//     CONNECTIONS at once push to (or pull from) the sink for SECONDS, through the proxy on
//     port PROXY or, with PROXY "direct", straight to it. Prints "MB/s errors" (MB = 10^6 bytes).
//   kiv_proxy_load rtt PROXY SINK_PORT SECONDS
//     One connection sends 64 bytes and waits for their echo, over and over. Prints
//     "round-trips/s average-us errors".
//   kiv_proxy_load refuse PROXY HOST CLIENTS SECONDS
//     CLIENTS each connect, ask CONNECT HOST:443 and read the refusal to the close, over and
//     over. Prints "refusals/s errors"; an answer that is not a 403 counts as an error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t CHUNK = 65536;
constexpr char END_MARK = '!';  // the last byte of an upload; the rest are 'x'

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A connected socket to 127.0.0.1:port, or -1.
int dial(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval limit{10, 0};  // a stuck proxy ends the run with errors instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool recv_all(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = recv(fd, data, size, 0);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Asks the proxy for a tunnel to the sink and reads its reply head byte by byte, so no byte
// of the tunnel is taken with it.
bool open_tunnel(int fd, int sink_port) {
    const std::string target = "127.0.0.1:" + std::to_string(sink_port);
    const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    if (!send_all(fd, request.data(), request.size())) return false;
    std::string head;
    while (!head.ends_with("\r\n\r\n") && head.size() < 4096) {
        char c = 0;
        if (recv(fd, &c, 1, 0) != 1) return false;
        head += c;
    }
    return head.starts_with("HTTP/1.1 200") || head.starts_with("HTTP/1.0 200");
}

// A socket that reaches the sink through the proxy (proxy 0: directly) with its job chosen.
int sink_connection(int proxy, int sink_port, char job) {
    const int fd = dial(proxy > 0 ? proxy : sink_port);
    if (fd < 0) return -1;
    if ((proxy > 0 && !open_tunnel(fd, sink_port)) || !send_all(fd, &job, 1)) {
        close(fd);
        return -1;
    }
    return fd;
}

// ---- the sink

void sink_one(int fd) {
    char job = 0;
    if (recv(fd, &job, 1, 0) == 1) {
        std::vector<char> buffer(CHUNK);
        if (job == 'u') {
            // A proxy may close the whole connection at the client's half-close, so the
            // end of the upload is a marked last byte instead.
            std::uint64_t total = 0;
            for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
                total += static_cast<std::uint64_t>(n);
                if (buffer[static_cast<std::size_t>(n) - 1] == END_MARK) break;
            }
            char count[8];
            for (int i = 0; i < 8; ++i) count[i] = static_cast<char>(total >> (8 * i));
            send_all(fd, count, sizeof count);
        } else if (job == 'd') {
            while (send_all(fd, buffer.data(), buffer.size())) {
            }
        } else if (job == 'e') {
            for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
                if (!send_all(fd, buffer.data(), static_cast<std::size_t>(n))) break;
        }
    }
    close(fd);
}

int run_sink(int port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 512) != 0) {
        std::fprintf(stderr, "kiv_proxy_load sink: port %d: %s\n", port, std::strerror(errno));
        return 1;
    }
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread(sink_one, fd).detach();
    }
}

// ---- the load

// Runs `work(start)` on `count` threads that begin together once each is set up by
// `prepare()`; gives the seconds from the start until the last one ended.
template <class Prepare, class Work>
double on_threads(int count, Prepare prepare, Work work) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point start;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&] {
            auto state = prepare();
            ++ready;
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            work(state, start);
        });
    }
    while (ready < count) std::this_thread::yield();
    start = Clock::now();
    go.store(true, std::memory_order_release);
    for (auto& thread : threads) thread.join();
    return seconds_since(start);
}

Clock::time_point after(Clock::time_point start, double seconds) {
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int run_stream(bool upload, int proxy, int sink_port, int connections, double seconds) {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<int> errors{0};
    const double elapsed = on_threads(
        connections, [&] { return sink_connection(proxy, sink_port, upload ? 'u' : 'd'); },
        [&](int fd, Clock::time_point start) {
            if (fd < 0) {
                ++errors;
                return;
            }
            std::vector<char> buffer(CHUNK, 'x');
            const auto end = after(start, seconds);
            std::uint64_t moved = 0;
            bool ok = true;
            while (ok && Clock::now() < end) {
                if (upload) {
                    ok = send_all(fd, buffer.data(), buffer.size());
                } else {
                    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
                    ok = n > 0;
                    if (ok) moved += static_cast<std::uint64_t>(n);
                }
            }
            if (upload && ok) {  // the sink's count, once every byte in flight has arrived
                unsigned char count[8];
                ok = send_all(fd, &END_MARK, 1) &&
                     recv_all(fd, reinterpret_cast<char*>(count), sizeof count);
                for (int i = 0; ok && i < 8; ++i) moved |= std::uint64_t{count[i]} << (8 * i);
            }
            if (!ok) ++errors;
            bytes += moved;
            close(fd);
        });
    std::printf("%.1f %d\n", static_cast<double>(bytes) / elapsed / 1e6, errors.load());
    return 0;
}

int run_rtt(int proxy, int sink_port, double seconds) {
    const int fd = sink_connection(proxy, sink_port, 'e');
    if (fd < 0) {
        std::printf("0 0 1\n");
        return 0;
    }
    char message[64];
    std::memset(message, 'e', sizeof message);
    const auto start = Clock::now();
    const auto end = after(start, seconds);
    long long trips = 0;
    int errors = 0;
    while (Clock::now() < end) {
        if (!send_all(fd, message, sizeof message) || !recv_all(fd, message, sizeof message)) {
            errors = 1;
            break;
        }
        ++trips;
    }
    const double elapsed = seconds_since(start);
    close(fd);
    std::printf("%.0f %.1f %d\n", static_cast<double>(trips) / elapsed,
                trips > 0 ? elapsed * 1e6 / static_cast<double>(trips) : 0.0, errors);
    return 0;
}

int run_refuse(int proxy, const std::string& host, int clients, double seconds) {
    const std::string request =
        "CONNECT " + host + ":443 HTTP/1.1\r\nHost: " + host + ":443\r\n\r\n";
    std::atomic<long long> refusals{0};
    std::atomic<long long> errors{0};
    const double elapsed = on_threads(
        clients, [] { return 0; },
        [&](int, Clock::time_point start) {
            const auto end = after(start, seconds);
            std::string reply;
            char buffer[4096];
            while (Clock::now() < end) {
                const int fd = dial(proxy);
                bool ok = fd >= 0 && send_all(fd, request.data(), request.size());
                reply.clear();
                for (ssize_t n; ok && (n = recv(fd, buffer, sizeof buffer, 0)) != 0;) {
                    if (n < 0)
                        ok = false;
                    else
                        reply.append(buffer, static_cast<std::size_t>(n));
                }
                if (fd >= 0) close(fd);
                if (ok && (reply.starts_with("HTTP/1.1 403") || reply.starts_with("HTTP/1.0 403")))
                    ++refusals;
                else
                    ++errors;
            }
        });
    std::printf("%.0f %lld\n", static_cast<double>(refusals) / elapsed, errors.load());
    return 0;
}

int port_of(const std::string& text) { return text == "direct" ? 0 : std::stoi(text); }

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string mode = args.empty() ? "" : args[0];
    try {
        if (mode == "sink" && args.size() == 2) return run_sink(std::stoi(args[1]));
        if ((mode == "upload" || mode == "download") && args.size() == 5)
            return run_stream(mode == "upload", port_of(args[1]), std::stoi(args[2]),
                              std::stoi(args[3]), std::stod(args[4]));
        if (mode == "rtt" && args.size() == 4)
            return run_rtt(port_of(args[1]), std::stoi(args[2]), std::stod(args[3]));
        if (mode == "refuse" && args.size() == 5)
            return run_refuse(std::stoi(args[1]), args[2], std::stoi(args[3]), std::stod(args[4]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kiv_proxy_load: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr,
                 "usage: kiv_proxy_load sink PORT |\n"
                 "  upload|download PROXY|direct SINK_PORT CONNECTIONS SECONDS |\n"
                 "  rtt PROXY|direct SINK_PORT SECONDS | refuse PROXY HOST CLIENTS SECONDS\n");
    return 2;
}
