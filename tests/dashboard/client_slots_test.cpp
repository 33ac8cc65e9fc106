/*
 * Plays short scripts of connection events against ClientSlots and checks who is let in, who is
 * evicted and how many stay open. Each table row gets fresh slots with its own bounds, and its
 * steps run in order on that shared state, so a step's expected result depends on the ones before
 * it. The last test looks at the count kept for each client.
 */
#include "dashboard/client_slots.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::dashboard {
namespace {

enum class Op { admit, busy, wait, release };

// The defaults describe the plain case, admitted with nobody evicted. The last three fields only
// matter for admit; the other operations use the id alone.
struct Step {
    Op op;
    ClientSlots::Id id;
    std::string client;  // for admit
    bool admitted = true;
    std::optional<ClientSlots::Id> evicted;
};

struct SlotCase {
    const char* name;
    SlotLimits limits;
    std::vector<Step> steps;
    std::size_t open_after;
};

// The limits are the bound for one client, then the total. A new connection counts as waiting
// until a busy step, which is why rows can expect evictions without any wait step. In the row
// where both bounds are reached, client "a" loses 2 although "b" has the older 1, and that single
// eviction satisfies both bounds: 3 stay open.
const SlotCase SLOT_CASES[] = {
    {"under the bounds every connection is admitted",
     {2, 4},
     {{Op::admit, 1, "a"}, {Op::admit, 2, "b"}, {Op::admit, 3, "a"}},
     3},
    {"a client over its bound gives up its own oldest waiting connection",
     {2, 10},
     {{Op::admit, 1, "a"}, {Op::admit, 2, "b"}, {Op::admit, 3, "a"}, {Op::admit, 4, "a", true, 1}},
     3},
    {"a client over its bound with none waiting is refused, others are not",
     {2, 10},
     {{Op::admit, 1, "a"},
      {Op::admit, 2, "a"},
      {Op::busy, 1},
      {Op::busy, 2},
      {Op::admit, 3, "a", false},
      {Op::admit, 4, "b"}},
     3},
    {"over the total the oldest waiting of any client gives way",
     {10, 3},
     {{Op::admit, 1, "a"},
      {Op::admit, 2, "b"},
      {Op::admit, 3, "c"},
      {Op::busy, 1},
      {Op::admit, 4, "d", true, 2}},
     3},
    {"over the total with none waiting the new one is refused",
     {10, 2},
     {{Op::admit, 1, "a"},
      {Op::admit, 2, "b"},
      {Op::busy, 1},
      {Op::busy, 2},
      {Op::admit, 3, "c", false}},
     2},
    {"over both bounds the client's own waiting connection goes, not an older one of another",
     {2, 3},
     {{Op::admit, 1, "b"}, {Op::admit, 2, "a"}, {Op::admit, 3, "a"}, {Op::admit, 4, "a", true, 2}},
     3},
    {"a connection that waits again goes to the back of the order",
     {2, 10},
     {{Op::admit, 1, "a"},
      {Op::admit, 2, "a"},
      {Op::busy, 1},
      {Op::wait, 1},
      {Op::admit, 3, "a", true, 2}},
     2},
    {"a release frees the slot and an unknown release changes nothing",
     {1, 10},
     {{Op::admit, 1, "a"}, {Op::busy, 1}, {Op::release, 1}, {Op::release, 9}, {Op::admit, 2, "a"}},
     1},
};

TEST(ClientSlots, KeepTheBoundsAndEvictTheOldestWaiting) {
    for (const SlotCase& c : SLOT_CASES) {
        SCOPED_TRACE(c.name);
        ClientSlots slots(c.limits);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.id);
            switch (step.op) {
                case Op::admit: {
                    const ClientSlots::Admission admission = slots.admit(step.id, step.client);
                    EXPECT_EQ(admission.admitted, step.admitted);
                    // An evicted connection gets no release step of its own: admit has already
                    // freed its slot, as the open counts show.
                    EXPECT_EQ(admission.evicted, step.evicted);
                    break;
                }
                case Op::busy:
                    slots.set_waiting(step.id, false);
                    break;
                case Op::wait:
                    slots.set_waiting(step.id, true);
                    break;
                case Op::release:
                    slots.release(step.id);
                    break;
            }
            // Checked after every step, so the total may not be exceeded even briefly between an
            // admit and a later release.
            EXPECT_LE(slots.open(), c.limits.total);
        }
        EXPECT_EQ(slots.open(), c.open_after);
    }
}

// Clients are told apart by their address text, so the IPv4 and IPv6 loopback addresses have
// separate counts. Once its last connection is released, a client counts 0.
TEST(ClientSlots, CountEachClientApart) {
    ClientSlots slots({3, 10});
    slots.admit(1, "127.0.0.1");
    slots.admit(2, "127.0.0.1");
    slots.admit(3, "::1");
    EXPECT_EQ(slots.open_from("127.0.0.1"), 2u);
    EXPECT_EQ(slots.open_from("::1"), 1u);
    slots.release(1);
    slots.release(3);
    EXPECT_EQ(slots.open_from("127.0.0.1"), 1u);
    EXPECT_EQ(slots.open_from("::1"), 0u);
}

}  // namespace
}  // namespace kiv::dashboard
