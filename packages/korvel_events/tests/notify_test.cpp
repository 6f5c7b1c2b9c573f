#include "korvel_events/notify.hpp"

#include <gtest/gtest.h>

namespace korvel_events::notify {
namespace {

TEST(Notification, StartsPlainAndSendsWhatWasSet)
{
    auto [bus, receiver] = bus::channel();
    Notification notice("Settings", bus);
    EXPECT_EQ(notice.notice().message, "");
    EXPECT_EQ(notice.notice().kind, 0);
    notice.body("Failed to load settings").kind(1).send();
    auto event = receiver.try_recv();
    ASSERT_TRUE(event.has_value());
    auto const& sent = std::get<Notice>(std::get<Request>(*event).form);
    EXPECT_EQ(sent.title, "Settings");
    EXPECT_EQ(sent.message, "Failed to load settings");
    EXPECT_EQ(sent.link, std::nullopt);
    EXPECT_EQ(sent.kind, 1);
}

} // namespace
} // namespace korvel_events::notify
