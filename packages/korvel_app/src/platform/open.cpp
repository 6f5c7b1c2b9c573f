#include "korvel_app/platform/open.hpp"

#include <korvel_common/redact.hpp>
#include <korvel_common/text.hpp>

#include <fmt/format.h>
#include <korvel_common/io_error.hpp>
#include <korvel_common/log.hpp>
#include <korvel_platform/open_target.hpp>
#include <mutex>
#include <thread>

namespace korvel_app::platform {

namespace {

constexpr std::string_view target = "korvel_app::platform";

std::mutex g_mutex;
std::string g_opener;

} // namespace

bool is_allowed_link(std::string_view url) {
    auto const scheme = url.substr(0, url.find(':'));
    return korvel_common::text::ascii_iequals(scheme, "http") || korvel_common::text::ascii_iequals(scheme, "https") ||
           korvel_common::text::ascii_iequals(scheme, "mailto");
}

void open_url(std::string url) {
    if (!is_allowed_link(url)) {
        KORVEL_WARN(target, fmt::format("refused to open url with a disallowed scheme: {}", korvel_common::redact_url(url)));
        return;
    }
    open_external(std::move(url));
}

void open_external(std::string what) {
    std::string opener;
    {
        std::lock_guard lock(g_mutex);
        opener = g_opener;
    }
    std::thread([what = std::move(what), opener = std::move(opener)] {
        if (auto const error = korvel_platform::open_with_default_handler(what, opener))
            KORVEL_WARN(target, fmt::format("failed to open {}: {}", korvel_common::redact_url(what),
                                            korvel_common::IoError::from_error_code(error).display()));
    }).detach();
}

void set_opener_program(std::string program) {
    std::lock_guard lock(g_mutex);
    g_opener = std::move(program);
}

} // namespace korvel_app::platform
