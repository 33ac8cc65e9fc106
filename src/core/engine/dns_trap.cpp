/*
 * Turns each answered DNS name into a TrapBlock and runs the trap on it from a bounded queue. The
 * hook copies the name and answer, push() queues them, and a drain job builds the block and calls
 * the trap.
 */
#include "core/engine/dns_trap.h"

#include <utility>

#include "core/moment/pause/landing_hold.h"
#include "core/trackers/dns/dns_message.h"

namespace kiv::core {

TrapQueue::TrapQueue(asio::any_io_executor pool, std::size_t most, std::size_t drainers,
                     TrapCall trap)
    : trap_(std::make_shared<const TrapCall>(
          trap ? std::move(trap)
               : [](const sense::TrapBlock& block) { moment::land_visit(block); })),
      drain_(std::move(pool), most, drainers, "The DNS name's trap") {}

bool TrapQueue::push(std::string name, std::string answer) {
    // The job owns its strings and a share of the trap call, so it needs nothing from the DNS
    // server's buffers or from this object when it runs.
    return drain_.post([trap = trap_, name = std::move(name), answer = std::move(answer)] {
        sense::TrapBlock block;
        block.host = name;
        block.source = "dns";
        block.ip = trackers::first_a_ip(answer);
        block.dns_wire = answer;
        (*trap)(block);
    });
}

long long TrapQueue::dropped() const { return drain_.dropped(); }

std::function<void(std::string_view name, std::string_view answer)> trap_on_pool(TrapQueue& queue) {
    return [&queue](std::string_view name, std::string_view answer) {
        // The views are copied into strings because the job may run after the hook has returned.
        queue.push(std::string(name), std::string(answer));
    };
}

}  // namespace kiv::core
