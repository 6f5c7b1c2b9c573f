// Process entry of the launcher.

#include <korvel_common/log.hpp>

#include <spdlog/sinks/stdout_color_sinks.h>

int main()
{
    korvel_common::log::add_sink(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    KORVEL_INFO("brindlecourt", "Brindlecourt v1.0.0 (release)");
    return 0;
}
