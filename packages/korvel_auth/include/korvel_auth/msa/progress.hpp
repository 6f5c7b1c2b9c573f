#pragma once

// The sign-in progress task on the core event bus: one fixed task id, the
// ASCII letters "MSAAUTH", eight zero bytes and a last byte of 1, and six
// steps out of a count of 5.

#include <korvel_events/bus.hpp>

#include <cstdint>
#include <string_view>

namespace korvel_auth::msa {

korvel_events::Uuid sign_in_task_id();

inline constexpr std::uint64_t SIGN_IN_STEP_COUNT = 5;

// "Waiting for sign-in" (0) to "Loading profile" (5).
std::string_view sign_in_step_title(std::uint64_t step);

// Sends step `step` of the sign-in task (SimpleProgress: the task id, the
// step as done, 5 as total, the step's title).
void send_sign_in_progress(korvel_events::EventBus const& bus, std::uint64_t step);

} // namespace korvel_auth::msa
