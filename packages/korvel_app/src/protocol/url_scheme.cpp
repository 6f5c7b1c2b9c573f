#include "korvel_app/protocol/url_scheme.hpp"

#include "korvel_app/ipc/single_instance.hpp"

#include <fmt/format.h>
#include <korvel_common/log.hpp>
#include <korvel_platform/url_scheme.hpp>

namespace korvel_app::protocol {

std::expected<void, korvel_common::IoError> register_url_scheme(std::filesystem::path const& exe) {
    auto const written = korvel_platform::register_url_scheme(scheme, ipc::app_id, exe);
    if (!written) {
        auto const cause = korvel_common::IoError::from_error_code(written.error().code);
        return std::unexpected(korvel_common::IoError::with_message(
            cause.kind(), fmt::format("{} failed: {}", written.error().step, cause.display())));
    }
    if (*written)
        KORVEL_INFO("korvel_app::protocol::linux", "registered the url scheme",
                    {"scheme", std::string(scheme)});
    return {};
}

} // namespace korvel_app::protocol
