#include "korvel_events/progress.hpp"

#include <korvel_testing/log_capture.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace korvel_events::progress {
namespace {

class ProgressTest : public ::testing::Test {
protected:
    // Every progress event queued so far, in order.
    std::vector<ProgressEvent> drain()
    {
        std::vector<ProgressEvent> events;
        while (auto event = channel.second.try_recv())
            events.push_back(std::get<ProgressEvent>(std::get<Progress>(*event).form));
        return events;
    }

    std::pair<EventBus, EventReceiver> channel = bus::channel();
};

TEST_F(ProgressTest, TaskAndItemAnnounceThemselvesAndAZeroTotalBecomesOne)
{
    auto task = begin_unbounded(channel.first, "Installing");
    auto item = begin(*task, "Mods", 0, 6);
    auto events = drain();
    ASSERT_EQ(events.size(), 2u);
    auto const& started = std::get<TaskStarted>(events[0]);
    EXPECT_EQ(started.title, "Installing");
    EXPECT_EQ(started.task_id, task->id());
    EXPECT_EQ(started.task_id.version(), boost::uuids::uuid::version_random_number_based);
    auto const& item_started = std::get<ItemStarted>(events[1]);
    EXPECT_EQ(item_started.task_id, task->id());
    EXPECT_EQ(item_started.item_id, item->id());
    EXPECT_EQ(item_started.total, 1u);
    EXPECT_EQ(item_started.kind, 6);
    EXPECT_EQ(item->total(), 1u);
    EXPECT_EQ(item->stage(), NO_STAGE);
    EXPECT_EQ(item->last_done(), std::nullopt);
}

TEST_F(ProgressTest, ReportedTotalsNeverLowerTheStoredTotal)
{
    auto task = begin_unbounded(channel.first, "t");
    auto item = begin(*task, "i", 10, 4);
    drain();
    item->set_progress(4, 5);
    item->set_progress(4);
    item->set_progress(12, 20);
    auto events = drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(std::get<ItemProgress>(events[0]).total, 10u);
    EXPECT_EQ(std::get<ItemProgress>(events[1]).total, 10u);
    // `done` passes unchanged, above the total or not.
    EXPECT_EQ(std::get<ItemProgress>(events[2]).done, 12u);
    EXPECT_EQ(std::get<ItemProgress>(events[2]).total, 20u);
    EXPECT_EQ(item->total(), 20u);
}

TEST_F(ProgressTest, ConcurrentReportsKeepTheLargestTotal)
{
    auto item = ProgressHandle::unsent("i", 1);
    std::vector<std::thread> threads;
    for (std::uint64_t t = 0; t < 8; ++t) {
        threads.emplace_back([&item, t] {
            for (std::uint64_t i = 1; i <= 1000; ++i)
                item->set_progress(i, i * 8 + t);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(item->total(), 8007u);
}

TEST_F(ProgressTest, TaskProgressSkipsZeroAndDoesNotClampItsTotal)
{
    auto task = begin_unbounded(channel.first, "t");
    drain();
    report_progress(*task, 2, 0, 10);
    report_progress(*task, 2, 3, 0);
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<TaskProgress>(events[0]).done, 3u);
    EXPECT_EQ(std::get<TaskProgress>(events[0]).total, 0u);
}

TEST_F(ProgressTest, ItemsAndTasksFinishOnceWhetherExplicitOrByLastRelease)
{
    auto task = begin_unbounded(channel.first, "t");
    auto item = begin(*task, "i", 5, 1);
    drain();
    item->finish();
    item->finish();
    item->set_progress(1);
    item->set_stage(2);
    EXPECT_EQ(drain().size(), 1u);

    auto unfinished = begin(*task, "j", 5, 1);
    drain();
    unfinished.reset();
    auto released = drain();
    ASSERT_EQ(released.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ItemFinished>(released[0]));

    auto failed = begin_unbounded(channel.first, "f");
    auto other_holder = failed;
    drain();
    ProgressTask::fail(std::move(failed));
    other_holder.reset();
    auto fail_events = drain();
    ASSERT_EQ(fail_events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<TaskFailed>(fail_events[0]));

    // A task whose holders all let go counts as completed.
    task.reset();
    auto completed = drain();
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<TaskCompleted>(completed[0]));
}

TEST_F(ProgressTest, AttachReplaysTheParentsStageAndProgressToTheChild)
{
    auto task = begin_unbounded(channel.first, "t");
    auto parent = begin(*task, "parent", 20, 1);
    parent->set_stage(3);
    parent->set_progress(7);
    auto child = begin(*task, "child", 5, 1);
    auto larger = begin(*task, "larger", 50, 1);
    drain();
    parent->attach(child);
    parent->attach(larger);
    auto events = drain();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(std::get<ItemStage>(events[0]).stage, 3);
    EXPECT_EQ(std::get<ItemStage>(events[0]).item_id, child->id());
    EXPECT_EQ(std::get<ItemProgress>(events[1]).done, 7u);
    EXPECT_EQ(std::get<ItemProgress>(events[1]).total, 20u);
    // A child whose own total is larger keeps it.
    EXPECT_EQ(std::get<ItemProgress>(events[3]).total, 50u);

    // Later progress flows to the followers.
    parent->set_progress(9);
    EXPECT_EQ(drain().size(), 3u);
}

TEST_F(ProgressTest, FinishingAParentFinishesOnlyTheChildrenNobodyElseHolds)
{
    auto task = begin_unbounded(channel.first, "t");
    auto parent = begin(*task, "parent", 2, 1);
    auto held = begin(*task, "held", 2, 1);
    parent->attach(held);
    parent->attach(begin(*task, "orphan", 2, 1));
    drain();
    parent->finish();
    auto events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<ItemFinished>(events[0]).item_id, parent->id());
    EXPECT_TRUE(std::holds_alternative<ItemFinished>(events[1]));
    EXPECT_FALSE(held->finished());

    // A finished parent takes no followers: the child finishes at once.
    auto late = begin(*task, "late", 2, 1);
    auto late_id = late->id();
    drain();
    parent->attach(std::move(late));
    auto late_events = drain();
    ASSERT_EQ(late_events.size(), 1u);
    EXPECT_EQ(std::get<ItemFinished>(late_events[0]).item_id, late_id);
}

TEST_F(ProgressTest, WithTheInterfaceGoneReportingStillUpdatesState)
{
    korvel_testing::LogCapture capture("debug");
    auto task = begin_unbounded(channel.first, "t");
    auto item = begin(*task, "i", 4, 1);
    channel.second.close();
    item->set_progress(2, 8);
    item->set_stage(1);
    EXPECT_EQ(item->total(), 8u);
    EXPECT_EQ(item->stage(), 1);
    EXPECT_EQ(item->last_done(), 2u);
    std::size_t dropped = 0;
    for (auto const& line : capture.lines())
        dropped += line.find("dropping event, bus is closed: channel closed") != std::string::npos;
    EXPECT_EQ(dropped, 2u);
}

} // namespace
} // namespace korvel_events::progress
