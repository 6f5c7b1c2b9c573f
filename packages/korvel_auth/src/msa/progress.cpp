#include "korvel_auth/msa/progress.hpp"

#include <array>

namespace korvel_auth::msa {

korvel_events::Uuid sign_in_task_id()
{
    korvel_events::Uuid id{};
    constexpr std::string_view LETTERS = "MSAAUTH";
    for (std::size_t i = 0; i < LETTERS.size(); ++i)
        id.data[i] = static_cast<std::uint8_t>(LETTERS[i]);
    id.data[15] = 1;
    return id;
}

std::string_view sign_in_step_title(std::uint64_t step)
{
    static constexpr std::array<std::string_view, 6> TITLES{
        "Waiting for sign-in",       "Authenticating with Xbox Live", "Authorizing access (XSTS)",
        "Requesting Minecraft token", "Verifying game ownership",      "Loading profile"};
    return step < TITLES.size() ? TITLES[step] : TITLES.back();
}

void send_sign_in_progress(korvel_events::EventBus const& bus, std::uint64_t step)
{
    korvel_events::SimpleProgress progress{sign_in_task_id(), step, SIGN_IN_STEP_COUNT,
                                           std::string(sign_in_step_title(step))};
    korvel_events::bus::send(bus, korvel_events::Progress{std::move(progress)});
}

} // namespace korvel_auth::msa
