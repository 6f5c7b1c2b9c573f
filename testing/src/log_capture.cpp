#include "korvel_testing/log_capture.hpp"

#include <spdlog/sinks/base_sink.h>

namespace korvel_testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> lines;

    std::vector<std::string> snapshot()
    {
        std::lock_guard lock(mutex_);
        return lines;
    }

protected:
    void sink_it_(spdlog::details::log_msg const& msg) override
    {
        lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
};

LogCapture::LogCapture(std::string_view filter)
    : m_sink(std::make_shared<Sink>()), m_previous(korvel_common::log::current_filter())
{
    korvel_common::log::set_filter(korvel_common::log::Filter::parse(filter).value());
    korvel_common::log::add_sink(m_sink);
}

LogCapture::~LogCapture()
{
    korvel_common::log::remove_sink(m_sink);
    korvel_common::log::set_filter(m_previous);
}

std::vector<std::string> LogCapture::lines() const
{
    return m_sink->snapshot();
}

bool LogCapture::contains(std::string_view text) const
{
    for (auto const& line : lines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace korvel_testing
