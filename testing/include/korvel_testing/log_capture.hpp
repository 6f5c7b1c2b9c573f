#pragma once

// Captures the log lines written while it lives, at the given filter.

#include <korvel_common/log.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvel_testing {

class LogCapture {
public:
    explicit LogCapture(std::string_view filter = "trace");
    ~LogCapture();
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;

private:
    struct Sink;
    std::shared_ptr<Sink> m_sink;
    korvel_common::log::Filter m_previous;
};

} // namespace korvel_testing
