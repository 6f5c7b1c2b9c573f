#pragma once

// Shared pieces of the downloader tests: a clock whose time runs faster than
// the real one (so that 10-second speed windows and the 600-second body
// deadline pass in milliseconds while bytes still travel for real), progress
// sinks that record what they are told, and small helpers around the fake
// server.

#include "korvel_net/download/progress.hpp"
#include "korvel_net/service/http_service.hpp"

#include <korvel_common/runtime.hpp>
#include <korvel_fake_world/fake_server.hpp>
#include <korvel_testing/temp_dir.hpp>
#include <vellaio/hash/digest.hpp>

#include <gtest/gtest.h>

#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace korvel_net::download::testing {

using namespace std::chrono_literals;

// Time seen through this clock runs `scale` times faster than real time;
// every wait is recorded in clock time and lasts 1/scale of it for real.
class FastClock final : public service::NetClock {
public:
    explicit FastClock(std::int64_t scale) : m_scale(scale), m_origin(std::chrono::steady_clock::now()) {}

    korvel_common::Task<void> sleep(std::chrono::milliseconds duration) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(duration);
        }
        co_await korvel_common::sleep_for(std::chrono::microseconds(duration.count() * 1000 / m_scale.load()));
    }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point now() override
    {
        auto const real = std::chrono::steady_clock::now() - m_origin;
        return m_origin + real * m_scale.load();
    }
    std::vector<std::chrono::milliseconds> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    std::atomic<std::int64_t> m_scale;
    std::chrono::steady_clock::time_point m_origin;
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
};

class RecordingBus final : public response::ProgressBus {
public:
    void emit(response::LabelledProgress event) const override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::vector<response::LabelledProgress> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::vector<response::LabelledProgress> m_events;
};

class RecordingHandle final : public DownloadHandle {
public:
    struct Report {
        std::uint64_t done;
        std::uint64_t total;
    };
    void set_progress(std::uint64_t done, bool, std::uint64_t total) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished)
            m_reports.push_back({done, total});
    }
    void set_stage(std::uint8_t stage) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_finished)
            m_stages.push_back(stage);
    }
    void finish() override
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    std::vector<Report> reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    std::vector<std::uint8_t> stages() const
    {
        std::lock_guard lock(m_mutex);
        return m_stages;
    }
    bool finished() const
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
    std::vector<std::uint8_t> m_stages;
    bool m_finished = false;
};

// A service on the fast clock, with a short read time-out so that a stalled
// connection the downloader keeps does not hold a test for long.
inline service::HttpService make_download_service(std::shared_ptr<FastClock> clock,
                                                   std::chrono::milliseconds read_timeout = 5s)
{
    service::ServiceOptions options;
    options.clock = std::move(clock);
    options.client.read_timeout = read_timeout;
    options.outcome_hook = [](bool) {};
    auto service = service::HttpService::create(service::NetConfig::built_in(), std::move(options));
    EXPECT_TRUE(service.has_value());
    return std::move(*service);
}

// Deterministic bytes that do not repeat with any short period.
inline std::string payload(std::size_t length, std::uint32_t seed = 1)
{
    std::string bytes(length, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline std::string text_of(std::vector<std::uint8_t> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string sha1_of(std::string const& bytes) { return vellaio::hash::sha1_hex(std::string_view(bytes)); }

// The names in a folder, sorted; scratch files show up here.
inline std::vector<std::string> names_in(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace korvel_net::download::testing
