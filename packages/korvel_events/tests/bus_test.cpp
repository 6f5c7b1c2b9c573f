#include "korvel_events/bus.hpp"

#include <korvel_testing/log_capture.hpp>
#include <korvel_testing/runtime.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace korvel_events {
namespace {

namespace asio = boost::asio;
using korvel_common::Task;

enum class JavaAction { Download, UseFolder };

Prompt<JavaAction> java_prompt()
{
    return Prompt<JavaAction>("Java required", "No Java 8 runtime was found.")
        .with_choice(PromptChoice("java.download", "Download").with_selection("java-vendor"), JavaAction::Download)
        .with_choice(PromptChoice::secondary("java.folder", "Choose folder"), JavaAction::UseFolder)
        .with_cancel("Cancel");
}

// The interface side: takes the next question off the bus and answers it.
Task<void> answer_next(EventReceiver& receiver, std::optional<std::optional<PromptAnswer>> answer,
                       std::vector<PromptChoice>* seen = nullptr)
{
    auto event = co_await receiver.recv();
    if (!event)
        co_return;
    auto* request = std::get_if<Request>(&*event);
    if (!request)
        co_return;
    auto* question = std::get_if<Question>(&request->form);
    if (!question)
        co_return;
    if (seen)
        *seen = question->choices;
    // No answer at all: the interface drops the question.
    if (answer)
        std::move(question->reply).send(std::move(*answer));
}

class BusTest : public korvel_testing::RuntimeTest {
protected:
    void answer_with(std::optional<std::optional<PromptAnswer>> answer, std::vector<PromptChoice>* seen = nullptr)
    {
        asio::co_spawn(runtime.executor(), answer_next(channel.second, std::move(answer), seen), asio::detached);
    }

    std::pair<EventBus, EventReceiver> channel = bus::channel();
};

TEST_F(BusTest, AskReturnsTheValueOfTheChosenButtonWithItsInput)
{
    std::vector<PromptChoice> seen;
    answer_with(std::optional<PromptAnswer>(PromptAnswer{"java.folder", AnswerFolder{"/opt/jdk8"}}), &seen);
    auto result = run(bus::ask(channel.first, java_prompt()));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->first, JavaAction::UseFolder);
    EXPECT_EQ((*result)->second, AnswerInput(AnswerFolder{"/opt/jdk8"}));
    // The interface got the buttons in display order, without the values.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].id, "java.download");
    EXPECT_EQ(seen[0].input, PromptInput(SelectionInput{"java-vendor"}));
    EXPECT_EQ(seen[1].style, ChoiceStyle::Secondary);
}

TEST_F(BusTest, AnswerOutsideTheChoicesIsAnUnknownChoiceMatchedByExactBytes)
{
    answer_with(std::optional<PromptAnswer>(PromptAnswer{"Java.Download", {}}));
    auto result = run(bus::ask(channel.first, java_prompt()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "prompt answered with an unknown choice 'Java.Download'");
}

TEST_F(BusTest, CancelledQuestionYieldsNoAnswerEvenWithoutChoices)
{
    answer_with(std::optional<PromptAnswer>());
    auto result = run(bus::ask(channel.first, Prompt<int>("Title", "Body")));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
}

TEST_F(BusTest, FirstOfTwoButtonsWithTheSameIdWins)
{
    answer_with(std::optional<PromptAnswer>(PromptAnswer{"same", {}}));
    auto prompt = Prompt<int>("Title", "Body").with_choice(PromptChoice("same", "One"), 1).with_choice(PromptChoice("same", "Two"), 2);
    auto result = run(bus::ask(channel.first, std::move(prompt)));
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ((*result)->first, 1);
}

TEST_F(BusTest, QuestionDroppedUnansweredIsABusClosedError)
{
    answer_with(std::nullopt);
    auto result = run(bus::ask(channel.first, java_prompt()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "the event bus is closed");
}

TEST_F(BusTest, AskOnAClosedBusFailsAtOnceAndLogsNothing)
{
    korvel_testing::LogCapture capture("trace");
    channel.second.close();
    auto result = run(bus::ask(channel.first, java_prompt()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().display(), "the event bus is closed");
    EXPECT_FALSE(capture.contains("dropping event"));
}

TEST_F(BusTest, SendOnAClosedBusDropsTheEventWithADebugLine)
{
    korvel_testing::LogCapture capture("debug");
    channel.second.close();
    bus::send(channel.first, CoreEvent(Refresh{0}));
    EXPECT_TRUE(capture.contains("korvel_events::bus: dropping event, bus is closed: channel closed"));
}

TEST_F(BusTest, ClosingWithQueuedQuestionsReleasesTheirAskers)
{
    // Nobody reads the bus; closing it drops the queued question and its reply slot.
    auto ask = bus::ask(channel.first, java_prompt());
    auto future = asio::co_spawn(runtime.executor(), std::move(ask), asio::use_future);
    while (channel.second.pending() == 0)
        std::this_thread::yield();
    channel.second.close();
    auto result = future.get();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is_bus_closed());
}

TEST_F(BusTest, ReceiverTakesBatchesInArrivalOrderAndEndsWhenAllSendersAreGone)
{
    auto second_sender = channel.first;
    for (std::uint8_t i = 0; i < 200; ++i)
        channel.first.emit(CoreEvent(Refresh{i}));
    auto first = run(channel.second.recv_many(150));
    auto rest = run(channel.second.recv_many(150));
    ASSERT_EQ(first.size(), 150u);
    ASSERT_EQ(rest.size(), 50u);
    EXPECT_EQ(std::get<Refresh>(first.front()).code, 0);
    EXPECT_EQ(std::get<Refresh>(rest.back()).code, 199);

    // One sender left: the queue has not ended.
    channel.first = second_sender;
    { auto drop = std::move(second_sender); }
    EXPECT_FALSE(channel.second.try_recv().has_value());
    { auto last = std::move(channel.first); }
    EXPECT_FALSE(run(channel.second.recv()).has_value());
}

TEST_F(BusTest, WaitingReceiverWakesForEventsFromOtherThreads)
{
    constexpr int per_thread = 500;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([bus = channel.first, t] {
            for (int i = 0; i < per_thread; ++i)
                bus.emit_cluster_event(static_cast<std::uint64_t>(t), static_cast<std::uint8_t>(i % 256));
        });
    }
    { auto drop = std::move(channel.first); }
    std::vector<int> next(4, 0);
    int received = 0;
    for (;;) {
        auto event = run(channel.second.recv());
        if (!event)
            break;
        auto const& state = std::get<ClusterState>(std::get<Cluster>(*event).form);
        // Events of one sender arrive in the order sent.
        EXPECT_EQ(state.code, next[state.cluster_id] % 256);
        ++next[state.cluster_id];
        ++received;
    }
    for (auto& thread : senders)
        thread.join();
    EXPECT_EQ(received, 4 * per_thread);
}

} // namespace
} // namespace korvel_events
