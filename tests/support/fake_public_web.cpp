/*
 * Runs an HTTPS and a plain HTTP server on loopback, each on its own thread, and installs a fetch
 * network that steers look-ups and connections to them. A look-up is answered from the names
 * table, a connection is mapped to one of the two ports, and the request then ends in answer(),
 * which picks the handler by path. The tables and the records share one mutex. Both servers are
 * accepting before the network is installed, and it is removed before they stop.
 */
#include "support/fake_public_web.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/httplib_warm_up.h"

namespace kiv::test {
namespace {

// Binding happens before the thread starts, so the port is already known on return. The wait for
// is_running() matters for the destructor: a stop() that came before the server was accepting
// would not end it, and the join would hang.
template <class Server>
std::thread serve_on_loopback(Server& server, int& port) {
    port = server.bind_to_any_port("127.0.0.1");
    EXPECT_GT(port, 0);
    std::thread thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    return thread;
}

}  // namespace

FakePublicWeb::FakePublicWeb(const TestTls& tls)
    : https_(tls.server_cert.string().c_str(), tls.server_key.string().c_str()) {
    EXPECT_TRUE(https_.is_valid());
    https_.Get(".*", [this](const httplib::Request& request, httplib::Response& out) {
        answer(true, request, out);
    });
    http_.Get(".*", [this](const httplib::Request& request, httplib::Response& out) {
        answer(false, request, out);
    });
    // One request per connection, as the fetch opens a new one for every hop.
    https_.set_keep_alive_max_count(1);
    http_.set_keep_alive_max_count(1);
    warm_up_httplib();
    https_thread_ = serve_on_loopback(https_, https_port_);
    http_thread_ = serve_on_loopback(http_, http_port_);

    network_.extra_ca_file = tls.ca_cert.string();
    network_.resolve = [this](const std::string& host) -> Result<std::vector<std::string>> {
        std::lock_guard lock(mutex_);
        ++lookups_[host];
        const auto it = names_.find(host);
        if (it == names_.end())
            return {Status::failure(ErrorCode::file_not_found, "unknown name " + host), {}};
        // The front answer is used up only while another follows it: with answers A and B, three
        // look-ups give A, B, B.
        std::vector<std::string> answer = it->second.front();
        if (it->second.size() > 1) it->second.erase(it->second.begin());
        return {Status::success(), std::move(answer)};
    };
    network_.connect = [this](const std::string& address,
                              int port) -> std::optional<net::FetchTarget> {
        std::lock_guard lock(mutex_);
        connections_.push_back(address);
        const bool fake = std::find(FAKE_PUBLIC_ADDRESSES.begin(), FAKE_PUBLIC_ADDRESSES.end(),
                                    address) != FAKE_PUBLIC_ADDRESSES.end();
        if (!fake) return std::nullopt;
        if (port == 443) return net::FetchTarget{"127.0.0.1", https_port_};
        if (port == 80) return net::FetchTarget{"127.0.0.1", http_port_};
        // A fake public address on some other port, say 8443, is refused as well.
        return std::nullopt;
    };
    net::use_fetch_network(&network_);
}

FakePublicWeb::~FakePublicWeb() {
    // Taken out first, because the network's callbacks hold this object and its ports.
    net::use_fetch_network(nullptr);
    https_.stop();
    http_.stop();
    https_thread_.join();
    http_thread_.join();
}

void FakePublicWeb::on(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

void FakePublicWeb::page(const std::string& path, std::string body, int status) {
    on(path, [body = std::move(body), status](const httplib::Request&, httplib::Response& out) {
        out.status = status;
        out.set_content(body, "text/html");
    });
}

// An empty location sends the redirect status without a Location header, for testing a redirect
// that leads nowhere.
void FakePublicWeb::redirect(const std::string& path, std::string location, int status) {
    on(path,
       [location = std::move(location), status](const httplib::Request&, httplib::Response& out) {
           out.status = status;
           if (!location.empty()) out.set_header("Location", location);
           out.set_content("moved", "text/html");
       });
}

// Replaces the host's earlier answers but leaves its look-up count running. The list needs at
// least one entry, since a look-up reads the front one; an entry may itself hold no addresses.
void FakePublicWeb::resolve(const std::string& host,
                            std::vector<std::vector<std::string>> answers) {
    std::lock_guard lock(mutex_);
    names_[host] = std::move(answers);
}

int FakePublicWeb::lookups(const std::string& host) const {
    std::lock_guard lock(mutex_);
    const auto it = lookups_.find(host);
    return it == lookups_.end() ? 0 : it->second;
}

std::vector<PageRequestSeen> FakePublicWeb::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> FakePublicWeb::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void FakePublicWeb::answer(bool tls, const httplib::Request& request, httplib::Response& out) {
    // The handler is copied under the lock and run outside it, so it may call on() or requests()
    // itself without deadlock, and a slow one does not hold up other requests.
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({tls, request.get_header_value("Host"), request.path, request.headers});
        if (const auto it = handlers_.find(request.path); it != handlers_.end())
            handler = it->second;
    }
    if (handler) {
        handler(request, out);
        return;
    }
    out.status = 404;
    out.set_content("not here", "text/plain");
}

}  // namespace kiv::test
