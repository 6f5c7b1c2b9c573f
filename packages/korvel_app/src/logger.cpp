#include "korvel_app/logger.hpp"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <mutex>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <unistd.h>

namespace korvel_app::logger {

namespace {

namespace log = korvel_common::log;

constexpr std::string_view line_pattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v";
constexpr std::string_view target = "korvel_app::logger";

// The packages whose own logging is noisy, held at warn whatever the variant.
constexpr std::string_view noisy_libraries[] = {
    "qt.qpa",  // window-system event loop
    "nghttp2", // HTTP/2 protocol
    "cares",   // DNS protocol
    "cares::resolver",
    "gumbo",      // HTML parser
    "curl::http", // HTTP protocol
    "curl::utils",
    "asio::reactor", // I/O event poller
    "ngtcp2",        // QUIC transport
    "curl",          // HTTP client
    "openssl",       // TLS
    "qt.waylandclient",
    "sqlite::query", // per-statement log of the SQL library
    "asio::detail",  // the runtime's utilities
    "curl::middleware",
    "curl::readiness",
    "qt.windowing",
    "qt.dbus",
};
constexpr std::string_view gui_packages[] = {
    "qt", "qt.quick.controls", "qt.core", "qt.qml", "qt.quick.window", "qt.scenegraph", "qt.quick.layouts"};
constexpr std::string_view gui_modules[] = {
    "qt.accessibility", "qt.core.runner",         "qt.core.tree",        "qt.quick.window.render",
    "qt.quick.metrics", "qt.scenegraph.executor", "qt.scenegraph.nodes", "qt.quick.layouts.layout"};
constexpr std::string_view own_packages[] = {
    "korvel_app",  "korvel_auth", "korvel_cluster",  "korvel_common", "korvel_content",
    "korvel_core", "korvel_db",   "korvel_discord",  "korvel_events", "korvel_java",
    "korvel_mc",   "korvel_net",  "korvel_gildmark", "vellaio"};

// Writes each event to the log file at once, without colour codes; a failed
// write costs that event and one line on standard error.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    LogFileSink(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {
        set_formatter_(std::make_unique<spdlog::pattern_formatter>(std::string(line_pattern),
                                                                   spdlog::pattern_time_type::utc));
    }
    ~LogFileSink() override { ::close(m_fd); }

protected:
    void sink_it_(spdlog::details::log_msg const& message) override {
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        std::size_t written = 0;
        while (written < line.size()) {
            auto const n = ::write(m_fd, line.data() + written, line.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                std::fprintf(stderr, "failed to write a log event to %s: %s\n",
                             korvel_common::paths::display(m_path).c_str(),
                             korvel_common::IoError::last_os_error().display().c_str());
                return;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    void flush_() override {}

private:
    int m_fd;
    std::filesystem::path m_path;
};

struct State {
    std::mutex mutex;
    bool installed = false;
    std::string filter_text;
    std::vector<spdlog::sink_ptr> sinks;
};

State& state() {
    static auto* instance = new State();
    return *instance;
}

std::optional<std::string> environment(char const* name) {
    char const* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

std::chrono::minutes local_utc_offset(std::chrono::system_clock::time_point time) {
    std::time_t const seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(local.tm_gmtoff));
}

} // namespace

std::string LoggerError::display() const {
    switch (m_kind) {
    case Kind::NoDataFolder:
        return "the data folder could not be resolved";
    case Kind::CreateLogsFolder:
        return fmt::format("could not create the logs folder {}: {}", korvel_common::paths::display(m_path),
                           m_source->display());
    case Kind::OpenLogFile:
        return fmt::format("could not open the log file {}: {}", korvel_common::paths::display(m_path),
                           m_source->display());
    }
    return {};
}

std::string LoggerError::debug() const {
    switch (m_kind) {
    case Kind::NoDataFolder:
        return "NoDataFolder";
    case Kind::CreateLogsFolder:
        return fmt::format("CreateLogsFolder {{ path: {}, source: {} }}", korvel_common::paths::debug(m_path),
                           m_source->debug());
    case Kind::OpenLogFile:
        return fmt::format("OpenLogFile {{ path: {}, source: {} }}", korvel_common::paths::debug(m_path),
                           m_source->debug());
    }
    return {};
}

std::string default_filter_text(DebugVariant debug) {
    bool const verbose = debug == DebugVariant::Yes;
    std::string_view const own = verbose ? "debug" : "info";
    std::string text(verbose ? "info" : "warn");
    for (auto const library : noisy_libraries)
        text += fmt::format(",{}=warn", library);
    for (auto const package : gui_packages)
        text += fmt::format(",{}=info", package);
    for (auto const module : gui_modules)
        text += fmt::format(",{}=warn", module);
    for (auto const package : own_packages)
        text += fmt::format(",{}={}", package, own);
    return text;
}

std::string log_file_name(std::chrono::system_clock::time_point time, std::chrono::minutes utc_offset) {
    using namespace std::chrono;
    auto const local = time + utc_offset;
    auto const day = floor<days>(local);
    year_month_day const date{day};
    hh_mm_ss const clock{floor<nanoseconds>(local - day)};
    std::string fraction = fmt::format("{:09}", clock.subseconds().count());
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    auto const offset = abs(utc_offset.count());
    return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}{}{}{}{:02}-{:02}.log",
                       static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()), clock.hours().count(), clock.minutes().count(),
                       clock.seconds().count(), fraction.empty() ? "" : ".", fraction,
                       utc_offset.count() < 0 ? '-' : '+', offset / 60, offset % 60);
}

std::expected<Installed, LoggerError> init(Options const& options) {
    auto& current = state();
    std::lock_guard lock(current.mutex);
    if (current.installed) {
        std::fprintf(stderr, "failed to set global default subscriber\n");
        std::abort();
    }

    auto const variable = options.filter_variable_value ? *options.filter_variable_value
                                                        : environment(std::string(filter_variable).c_str());
    std::string filter_text = default_filter_text(options.debug);
    if (variable && !is_blank(*variable))
        filter_text = *variable;
    auto filter = log::Filter::parse(filter_text);
    if (!filter) {
        std::fprintf(options.error_stream, "ignoring unparseable %s filter: %s\n",
                     std::string(filter_variable).c_str(), filter.error().c_str());
        filter_text = default_filter_text(DebugVariant::No);
        filter = log::Filter::parse(filter_text);
    }

    auto const no_color = options.no_color_value ? *options.no_color_value : environment("NO_COLOR");
    bool const colours = !(no_color && !no_color->empty());

    if (!options.logs_folder)
        return std::unexpected(LoggerError::no_data_folder());
    auto const& folder = *options.logs_folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return std::unexpected(
            LoggerError::create_logs_folder(folder, korvel_common::IoError::from_error_code(ec)));

    auto const now = std::chrono::system_clock::now();
    auto const file = folder / log_file_name(now, local_utc_offset(now));
    int const fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(LoggerError::open_log_file(file, korvel_common::IoError::last_os_error()));

    log::set_filter(std::move(*filter));
    if (options.console) {
        auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
            colours ? spdlog::color_mode::automatic : spdlog::color_mode::never);
        console->set_formatter(std::make_unique<spdlog::pattern_formatter>(std::string(line_pattern),
                                                                           spdlog::pattern_time_type::utc));
        current.sinks.push_back(console);
    }
    current.sinks.push_back(std::make_shared<LogFileSink>(fd, file));
    for (auto const& sink : current.sinks)
        log::add_sink(sink);
    current.installed = true;
    current.filter_text = filter_text;

    KORVEL_INFO(target, "writing logs to file", {"path", korvel_common::paths::display(file)});
#if defined(_WIN32)
    constexpr std::string_view os = "windows";
#else
    constexpr std::string_view os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
    constexpr std::string_view arch = "x86_64";
#elif defined(__aarch64__)
    constexpr std::string_view arch = "aarch64";
#else
    constexpr std::string_view arch = "unknown";
#endif
    KORVEL_INFO(target, fmt::format("{} on {} {}", "Brindlecourt v1.0.0 (release)", os, arch));
    return Installed{file, std::move(filter_text), colours};
}

std::expected<ReloadOutcome, std::string> reload_filter(std::string_view directives) {
    auto filter = log::Filter::parse(directives);
    if (!filter)
        return std::unexpected(filter.error());
    auto& current = state();
    {
        std::lock_guard lock(current.mutex);
        if (!current.installed)
            return ReloadOutcome::NotSetUp;
        log::set_filter(std::move(*filter));
        current.filter_text = std::string(directives);
    }
    KORVEL_INFO(target, "log filter reloaded", {"directives", std::string(directives)});
    return ReloadOutcome::Reloaded;
}

std::string current_filter() {
    auto& current = state();
    std::lock_guard lock(current.mutex);
    return current.filter_text;
}

void reset_for_tests() {
    auto& current = state();
    std::lock_guard lock(current.mutex);
    for (auto const& sink : current.sinks)
        log::remove_sink(sink);
    current.sinks.clear();
    current.installed = false;
    current.filter_text.clear();
    log::set_filter(log::Filter::at(log::Level::Info));
}

} // namespace korvel_app::logger
