// The answer lane: jobs run one at a time, in order, on its own thread; while one runs at most
// `capacity` wait and more are refused at once; every waiting job still answers.
#include "dashboard/answer_lane.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace kiv::dashboard {
namespace {

TEST(AnswerLane, AFullLaneRefusesAtOnceAndEveryTakenJobAnswersInOrder) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    AnswerLane lane("kiv-test-lane", 2);
    std::vector<std::future<Json>> answers;
    std::optional<std::future<Json>> first = lane.submit([&] {
        started.set_value();
        released.wait();
        return Json{{"job", 0}, {"thread", std::this_thread::get_id() != std::thread::id()}};
    });
    ASSERT_TRUE(first);
    started.get_future().wait();
    std::vector<int> order;
    for (int job = 1; job <= 2; ++job) {
        std::optional<std::future<Json>> taken = lane.submit([job, &order] {
            order.push_back(job);
            return Json{{"job", job}};
        });
        ASSERT_TRUE(taken) << job;
        answers.push_back(std::move(*taken));
    }
    EXPECT_FALSE(lane.submit([] { return Json{{"job", 3}}; })) << "two wait already";
    EXPECT_EQ(lane.refused(), 1u);
    release.set_value();
    EXPECT_EQ(first->get()["job"], 0);
    EXPECT_EQ(answers[0].get()["job"], 1);
    EXPECT_EQ(answers[1].get()["job"], 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Room again once the waiting jobs ran.
    std::optional<std::future<Json>> later = lane.submit([] { return Json{{"job", 4}}; });
    ASSERT_TRUE(later);
    EXPECT_EQ(later->get()["job"], 4);
}

}  // namespace
}  // namespace kiv::dashboard
