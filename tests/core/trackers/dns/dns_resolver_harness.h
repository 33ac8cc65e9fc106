// A DNS server under test on its own io_context, with a listed-host verdict, the notice
// categories of the block page, an upstream that answers from the test, and recorded events.
#pragma once

#include "common/asio.h"

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/host_name.h"
#include "core/trackers/dns/dns_resolver.h"
#include "support/dns_packets.h"

namespace kiv::trackers::test_support {
namespace asio = boost::asio;

// Hooks capture this harness, so it must stay in place and outlive the resolver it makes. Tests
// set `listed`, `upstream` or `park`, call make(), then either ask() directly or start the server
// and run the loop.
class Harness {
public:
    Harness() = default;
    ~Harness() {
        // Members are destroyed in reverse order after this body, so `events`, `mutex` and
        // `upstream` would be gone before the resolver whose hooks use them. Resetting it here
        // ends it while they still exist.
        resolver.reset();
        guard.reset();
    }

    // Hooks over the harness state; the upstream answers A 192.0.2.1 unless told otherwise.
    DNSResolverHooks hooks() {
        DNSResolverHooks h;
        h.verdict = [this](std::string_view host) {
            BlockVerdict verdict;
            // A listed host covers its subdomains: ads.tracker.example is found through its suffix
            // tracker.example and gets category tracker. An unlisted host keeps the default
            // verdict.
            for_each_suffix(host, [&](std::string_view suffix) {
                const auto found = listed.find(std::string(suffix));
                if (found == listed.end()) return false;
                verdict = {true, found->second};
                return true;
            });
            return verdict;
        };
        h.on_event = [this](flow::FlowEvent event) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
        };
        h.offers_notice = [](std::string_view category) {
            static const std::set<std::string, std::less<>> notice = {"miner", "money", "custom",
                                                                      "malware", "practice"};
            return notice.count(category) != 0;
        };
        h.forward = [this](std::string query, ForwardDone done) {
            // Counted before the park check, so a parked query counts as an upstream call too.
            ++upstream_calls;
            if (park) {
                parked.emplace_back(std::move(query), std::move(done));
                return;
            }
            done(upstream(query));
        };
        return h;
    }

    static DNSResolverOptions any_port() {
        DNSResolverOptions options;
        // Port 0 lets the system pick a free port; live_port() then tells which.
        options.listen_port = 0;
        return options;
    }

    DNSResolver& make(DNSResolverHooks h, DNSResolverOptions options = any_port()) {
        // Replaces the last resolver, so a reference from an earlier make() no longer holds.
        resolver = std::make_unique<DNSResolver>(loop, std::move(h), std::move(options));
        return *resolver;
    }
    DNSResolver& make() { return make(hooks()); }

    // Runs the loop until `done` holds; fails the test when nothing happens for a long time.
    template <class Done>
    void run_until(Done done) {
        while (!done()) {
            // The work guard keeps an idle loop from counting as finished, so 0 here means that 20
            // seconds passed with no handler to run, or that the loop was stopped.
            if (loop.run_one_for(std::chrono::seconds(20)) == 0) {
                ADD_FAILURE() << "the loop went quiet";
                return;
            }
        }
    }

    // One query through handle_query; the events it raised have run when this returns.
    std::optional<std::string> ask(const std::string& datagram,
                                   const std::string& client = "127.0.0.1") {
        // Kept apart from `answer`, as an empty answer is a valid outcome: the datagram gets no
        // reply.
        bool replied = false;
        std::optional<std::string> answer;
        resolver->handle_query(datagram, client, [&](std::optional<std::string> a) {
            replied = true;
            answer = std::move(a);
        });
        run_until([&] { return replied; });
        loop.poll();
        return answer;
    }

    std::vector<flow::FlowEvent> take_events() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }

    Json stats() const { return resolver->get_stats(); }

    asio::io_context loop;
    // Built from `loop`, which must therefore be declared first.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{
        asio::make_work_guard(loop)};
    std::unique_ptr<DNSResolver> resolver;
    std::map<std::string, std::string> listed = {{"tracker.example", "tracker"},
                                                 {"bad.example", "malware"}};
    std::function<std::optional<std::string>(const std::string&)> upstream =
        [](const std::string& query) {
            return std::optional<std::string>(test::make_answer(query, {{1, "192.0.2.1"}}));
        };
    int upstream_calls = 0;
    bool park = false;
    std::vector<std::pair<std::string, ForwardDone>> parked;
    // Guards `events`, which are added on the thread that runs the loop, not always the test's
    // own.
    std::mutex mutex;
    std::vector<flow::FlowEvent> events;
};

// The first answer record's address, or "" when the reply has none.
inline std::string answer_address(const std::string& reply, std::size_t question_end) {
    // Reads the last four bytes, so the reply must end with its A record. A reply that stops at
    // the question has size question_end and gives "".
    if (reply.size() < question_end + 4) return "";
    const std::string rdata = reply.substr(reply.size() - 4);
    // Goes through uint8_t since char may be signed: byte 0xC0 must print as 192, not -64.
    return std::to_string(static_cast<std::uint8_t>(rdata[0])) + "." +
           std::to_string(static_cast<std::uint8_t>(rdata[1])) + "." +
           std::to_string(static_cast<std::uint8_t>(rdata[2])) + "." +
           std::to_string(static_cast<std::uint8_t>(rdata[3]));
}

}  // namespace kiv::trackers::test_support
