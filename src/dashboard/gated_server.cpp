#include "dashboard/gated_server.h"

#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/asio.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "common/clock.h"
#include "common/logging.h"
#include "core/persist/loopback.h"
#include "dashboard/request_head.h"
#include "platform/thread_name.h"

namespace kiv::dashboard {
namespace {

auto log() { return kiv::log::get("dashboard_api"); }

using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;
using IoResult = std::pair<boost::system::error_code, std::size_t>;
using IoDone = std::shared_ptr<std::promise<IoResult>>;

// How often the connection thread looks for connections past their time. A real timer: it only
// wakes the look, and the look reads kiv::steady_now().
constexpr std::chrono::milliseconds SWEEP_INTERVAL{100};
// A head longer than this goes to a worker unfinished; the library's own limits answer it.
constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;

std::chrono::steady_clock::duration span(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// The accepting thread hands each socket over at once instead of queueing it for a worker.
class InPlaceQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

struct Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}

    tcp::socket socket;
    ClientSlots::Id id = 0;
    ::socket_t handle{};  // for the request record; never used to read or write
    std::string remote_ip;
    std::string local_ip;
    int remote_port = 0;
    int local_port = 0;
    // Bytes read and not yet parsed, from `taken` on. The connection thread fills them while
    // a head arrives; the worker serving the request owns them until it hands the connection
    // back.
    std::string bytes;
    std::size_t taken = 0;
    // The rest is the connection thread's.
    std::array<char, 4096> chunk{};
    std::optional<SteadyTime> cut_at;  // while a read or a write waits
    SteadyTime request_due{};          // the request's first byte and request_seconds
    std::size_t requests_left = 0;
    bool closed = false;
};

// Workers that take jobs in the order posted; named threads, joined by finish().
class Lane {
public:
    Lane(std::size_t threads, const char* name) : work_(asio::make_work_guard(io_)) {
        for (std::size_t i = 0; i < threads; ++i) {
            threads_.emplace_back([this, name] {
                platform::set_thread_name(name);
                io_.run();
            });
        }
    }
    void post(std::function<void()> job) { asio::post(io_, std::move(job)); }
    // Runs what is queued, then joins.
    void finish() {
        work_.reset();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

}  // namespace

struct GatedServer::Gate {
    struct Timing {
        double idle_seconds;   // a connection's wait for the first byte of a request
        double write_seconds;  // one write of an answer
        std::size_t requests_per_connection;
    };

    Gate(GatedServer& owner, const GateSettings& settings, Timing timing)
        : server(owner),
          settings(settings),
          timing(timing),
          io_work(asio::make_work_guard(io)),
          sweep(io),
          slots(settings.slots),
          own_lane(settings.own_workers, "kiv-api-own"),
          rest_lane(settings.workers, "kiv-api-work") {
        arm_sweep();
        io_thread = std::thread([this] {
            platform::set_thread_name("kiv-api-conn");
            io.run();
        });
    }

    // Any thread.
    void take(::socket_t handle) {
        asio::post(io, [this, handle] { admit(handle); });
    }

    // After the accepting loop ended: closes every connection, lets the workers finish what
    // they hold, and joins every thread.
    void finish() {
        asio::post(io, [this] {
            stopping = true;
            sweep.cancel();
            std::vector<std::shared_ptr<Connection>> all;
            all.reserve(open.size());
            for (const auto& [id, connection] : open) all.push_back(connection);
            for (const auto& connection : all) cut(connection);
        });
        own_lane.finish();
        rest_lane.finish();
        io_work.reset();
        io_thread.join();
    }

    // The connection thread from here on, except serve and the stream's waits.

    void admit(::socket_t handle) {
        auto connection = std::make_shared<Connection>(io);
        boost::system::error_code ec;
        tcp::socket& socket = connection->socket;
        socket.assign(tcp::v4(), handle, ec);
        if (!ec && socket.local_endpoint(ec).protocol() == tcp::v6()) {
            socket.release(ec);
            if (!ec) socket.assign(tcp::v6(), handle, ec);
        }
        if (ec) {
            log()->error("A connection to the local API could not be taken: {}", ec.message());
            return;
        }
        const tcp::endpoint remote = socket.remote_endpoint(ec);
        const tcp::endpoint local = ec ? tcp::endpoint() : socket.local_endpoint(ec);
        if (ec || stopping) {
            socket.close(ec);
            return;
        }
        connection->handle = handle;
        connection->remote_ip = remote.address().to_string();
        connection->remote_port = remote.port();
        connection->local_ip = local.address().to_string();
        connection->local_port = local.port();
        connection->id = next_id++;
        connection->requests_left = timing.requests_per_connection;

        const ClientSlots::Admission admission = slots.admit(connection->id, connection->remote_ip);
        if (admission.evicted) {
            log()->debug("A connection no worker held gave way to a new one");
            cut(open.at(*admission.evicted));
        }
        if (!admission.admitted) {
            log()->debug("A connection to the local API was refused: too many are open");
            socket.close(ec);
            return;
        }
        open.emplace(connection->id, connection);
        await_head(connection);
    }

    void await_head(const std::shared_ptr<Connection>& connection) {
        if (connection->closed) return;
        if (stopping) {
            cut(connection);
            return;
        }
        slots.set_waiting(connection->id, true);
        connection->bytes.erase(0, connection->taken);
        connection->taken = 0;
        const SteadyTime at = steady_now();
        if (connection->bytes.empty()) {
            connection->cut_at = at + span(timing.idle_seconds);
        } else {
            // The start of the next request came with the last one.
            connection->request_due = at + span(settings.request_seconds);
            connection->cut_at = connection->request_due;
            if (head_length(connection->bytes) > 0) {
                hand_over(connection);
                return;
            }
        }
        read_head(connection);
    }

    void read_head(const std::shared_ptr<Connection>& connection) {
        connection->socket.async_read_some(
            asio::buffer(connection->chunk),
            [this, connection](const boost::system::error_code& ec, std::size_t n) {
                if (ec || connection->closed) {
                    cut(connection);
                    return;
                }
                if (connection->bytes.empty()) {
                    connection->request_due = steady_now() + span(settings.request_seconds);
                    connection->cut_at = connection->request_due;
                }
                connection->bytes.append(connection->chunk.data(), n);
                if (head_length(connection->bytes) > 0 ||
                    connection->bytes.size() >= MAX_HEAD_BYTES) {
                    hand_over(connection);
                    return;
                }
                read_head(connection);
            });
    }

    // The request waits for a worker; until one claims it, a newer connection may still take
    // its place.
    void hand_over(const std::shared_ptr<Connection>& connection) {
        connection->cut_at.reset();
        const bool last = --connection->requests_left == 0;
        const std::size_t length = head_length(connection->bytes);
        const bool own = length > 0 && persist::presents_token(head_fields(
                                           std::string_view(connection->bytes).substr(0, length)));
        (own ? own_lane : rest_lane).post([this, connection, last] { serve(connection, last); });
    }

    // A worker: true when the connection is still open, and from then on it is the worker's
    // until handed back.
    bool claim(const std::shared_ptr<Connection>& connection) {
        auto claimed = std::make_shared<std::promise<bool>>();
        std::future<bool> answer = claimed->get_future();
        asio::post(io, [this, connection, claimed] {
            if (!connection->closed) slots.set_waiting(connection->id, false);
            claimed->set_value(!connection->closed);
        });
        return answer.get();
    }

    void cut(const std::shared_ptr<Connection>& connection) {
        if (connection->closed) return;
        connection->closed = true;
        connection->cut_at.reset();
        boost::system::error_code ec;
        connection->socket.shutdown(tcp::socket::shutdown_both, ec);
        connection->socket.close(ec);
        slots.release(connection->id);
        open.erase(connection->id);
    }

    void arm_sweep() {
        sweep.expires_after(SWEEP_INTERVAL);
        sweep.async_wait([this](const boost::system::error_code& ec) {
            // A look already due when finish() cancelled the timer must not arm it again.
            if (ec || stopping) return;
            const SteadyTime at = steady_now();
            std::vector<std::shared_ptr<Connection>> late;
            for (const auto& [id, connection] : open) {
                if (connection->cut_at && *connection->cut_at <= at) late.push_back(connection);
            }
            for (const auto& connection : late) cut(connection);
            arm_sweep();
        });
    }

    // Connection thread: one read or write for a worker, finished (or failed) through `done`.
    void start_read(const std::shared_ptr<Connection>& connection, char* into, std::size_t size,
                    const IoDone& done) {
        if (connection->closed) {
            done->set_value({asio::error::operation_aborted, 0});
            return;
        }
        connection->cut_at = connection->request_due;
        connection->socket.async_read_some(
            asio::buffer(into, size),
            [connection, done](const boost::system::error_code& ec, std::size_t n) {
                connection->cut_at.reset();
                done->set_value({ec, n});
            });
    }
    void start_write(const std::shared_ptr<Connection>& connection, const char* from,
                     std::size_t size, const IoDone& done) {
        if (connection->closed) {
            done->set_value({asio::error::operation_aborted, 0});
            return;
        }
        connection->cut_at = steady_now() + span(timing.write_seconds);
        asio::async_write(connection->socket, asio::buffer(from, size),
                          [connection, done](const boost::system::error_code& ec, std::size_t n) {
                              connection->cut_at.reset();
                              done->set_value({ec, n});
                          });
    }

    // A worker: one request, then the connection goes back to wait for the next head.
    void serve(const std::shared_ptr<Connection>& connection, bool last);

    GatedServer& server;
    const GateSettings settings;
    const Timing timing;
    std::atomic<bool> stopping{false};
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> io_work;
    asio::steady_timer sweep;
    ClientSlots slots;  // the connection thread's, as are open and next_id
    std::unordered_map<ClientSlots::Id, std::shared_ptr<Connection>> open;
    ClientSlots::Id next_id = 1;
    Lane own_lane;
    Lane rest_lane;
    std::thread io_thread;
};

namespace {

// The request's bytes for the library's parser: first what the head brought, then reads done
// on the connection thread, each waited for here.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(std::shared_ptr<Connection> connection, asio::io_context& io,
                     std::function<void(char*, std::size_t, IoDone)> read,
                     std::function<void(const char*, std::size_t, IoDone)> write)
        : connection_(std::move(connection)),
          io_(io),
          read_(std::move(read)),
          write_(std::move(write)) {}

    // The waits themselves tell a closed connection.
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }

    ssize_t read(char* ptr, std::size_t size) override {
        Connection& c = *connection_;
        if (c.taken < c.bytes.size()) {
            const std::size_t n = std::min(size, c.bytes.size() - c.taken);
            std::memcpy(ptr, c.bytes.data() + c.taken, n);
            c.taken += n;
            return static_cast<ssize_t>(n);
        }
        return wait([&](IoDone done) { read_(ptr, size, std::move(done)); });
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        return wait([&](IoDone done) { write_(ptr, size, std::move(done)); });
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = connection_->remote_ip;
        port = connection_->remote_port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = connection_->local_ip;
        port = connection_->local_port;
    }
    ::socket_t socket() const override { return connection_->handle; }

private:
    ssize_t wait(const std::function<void(IoDone)>& start) {
        auto done = std::make_shared<std::promise<IoResult>>();
        std::future<IoResult> result = done->get_future();
        asio::post(io_, [start, done] { start(done); });
        const auto [ec, n] = result.get();
        return ec ? -1 : static_cast<ssize_t>(n);
    }

    std::shared_ptr<Connection> connection_;
    asio::io_context& io_;
    std::function<void(char*, std::size_t, IoDone)> read_;
    std::function<void(const char*, std::size_t, IoDone)> write_;
};

}  // namespace

void GatedServer::Gate::serve(const std::shared_ptr<Connection>& connection, bool last) {
    bool keep = false;
    if (!stopping && claim(connection)) {
        ConnectionStream stream(
            connection, io,
            [this, connection](char* into, std::size_t size, IoDone done) {
                start_read(connection, into, size, done);
            },
            [this, connection](const char* from, std::size_t size, IoDone done) {
                start_write(connection, from, size, done);
            });
        bool closed_by_client = false;
        try {
            keep = server.serve_request(stream, last || stopping, closed_by_client) &&
                   !closed_by_client && !last;
        } catch (const std::exception& e) {
            log()->debug("A request to the local API failed in the server: {}", e.what());
        }
    }
    asio::post(io, [this, connection, keep] {
        if (keep) {
            await_head(connection);
        } else {
            cut(connection);
        }
    });
}

GatedServer::GatedServer(GateSettings settings) : settings_(settings) {
    new_task_queue = [] { return new InPlaceQueue; };
}

GatedServer::~GatedServer() = default;

bool GatedServer::serve() {
    const auto seconds = [](time_t sec, time_t usec) {
        return static_cast<double>(sec) + static_cast<double>(usec) / 1e6;
    };
    gate_ = std::make_unique<Gate>(
        *this, settings_,
        Gate::Timing{static_cast<double>(keep_alive_timeout_sec_),
                     seconds(write_timeout_sec_, write_timeout_usec_), keep_alive_max_count_});
    const bool clean = listen_after_bind();
    gate_->finish();
    gate_.reset();
    return clean;
}

bool GatedServer::process_and_close_socket(socket_t sock) {
    gate_->take(sock);
    return true;
}

bool GatedServer::serve_request(httplib::Stream& stream, bool close_connection,
                                bool& connection_closed) {
    return process_request(stream, close_connection, connection_closed, nullptr);
}

}  // namespace kiv::dashboard
