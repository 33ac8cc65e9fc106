#include "core/engine/dns_trap.h"

#include <string>

#include "core/trackers/dns/dns_message.h"

namespace kiv::core {

std::function<void(std::string_view name, std::string_view answer)> trap_on_pool(
    BoundedHandOff& jobs, TrapCall trap) {
    if (!trap) trap = [](const sense::TrapBlock& block) { sense::notice_or_none(block); };
    return [&jobs, trap = std::move(trap)](std::string_view name, std::string_view answer) {
        // The block is made on the pool: the loop only copies the two texts.
        jobs.post([trap, name = std::string(name), answer = std::string(answer)]() mutable {
            sense::TrapBlock block;
            block.host = std::move(name);
            block.source = "dns";
            block.ip = trackers::first_a_ip(answer);
            block.dns_wire = std::move(answer);
            trap(block);
        });
    };
}

}  // namespace kiv::core
