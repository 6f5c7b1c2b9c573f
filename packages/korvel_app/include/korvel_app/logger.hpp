#pragma once

// The launcher's logging set-up: a filter of directives (from the variable
// KORVEL_LOG, else the default of the variant), the console and one new file
// per run in the data folder's logs folder, and a filter that can be replaced
// at run time.

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <korvel_common/error.hpp>
#include <korvel_common/io_error.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_app::logger {

inline constexpr std::string_view filter_variable = "KORVEL_LOG";

enum class DebugVariant : bool { No, Yes };

// The default filter: the base level, noisy libraries at warn, the GUI
// framework at info (some of its modules at warn), our own packages at the
// own level. Debug: own debug, base info; normal: own info, base warn.
std::string default_filter_text(DebugVariant debug);

// "2025-03-14T09-26-53.5897932+01-00.log": the local time in RFC 3339 form,
// with as many fraction digits as needed and every ":" written as "-".
std::string log_file_name(std::chrono::system_clock::time_point time, std::chrono::minutes utc_offset);

class LoggerError final : public korvel_common::Error {
public:
    enum class Kind : std::uint8_t { NoDataFolder, CreateLogsFolder, OpenLogFile };

    static LoggerError no_data_folder() { return LoggerError(Kind::NoDataFolder, {}, std::nullopt); }
    static LoggerError create_logs_folder(std::filesystem::path path, korvel_common::IoError error) {
        return LoggerError(Kind::CreateLogsFolder, std::move(path), std::move(error));
    }
    static LoggerError open_log_file(std::filesystem::path path, korvel_common::IoError error) {
        return LoggerError(Kind::OpenLogFile, std::move(path), std::move(error));
    }

    Kind kind() const { return m_kind; }
    std::string display() const override;
    std::string debug() const override;
    Error const* cause() const override { return m_source ? &*m_source : nullptr; }

private:
    LoggerError(Kind kind, std::filesystem::path path, std::optional<korvel_common::IoError> source)
        : m_kind(kind), m_path(std::move(path)), m_source(std::move(source)) {}
    Kind m_kind;
    std::filesystem::path m_path;
    std::optional<korvel_common::IoError> m_source;
};

struct Options {
    DebugVariant debug = DebugVariant::No;
    // The data folder's logs folder; none when the data folder is unknown.
    std::optional<std::filesystem::path> logs_folder;
    // The filter variable's value and NO_COLOR's value; the environment when not given.
    std::optional<std::optional<std::string>> filter_variable_value;
    std::optional<std::optional<std::string>> no_color_value;
    // Where the warning about an unparseable filter goes.
    std::FILE* error_stream = stderr;
    bool console = true;
};

struct Installed {
    std::filesystem::path log_file;
    std::string filter_text;
    bool console_colours = true;
};

// Sets logging up once per process. Installing twice is a programming error.
std::expected<Installed, LoggerError> init(Options const& options);

// Replaces the active filter; bad directives change nothing.
enum class ReloadOutcome : std::uint8_t { Reloaded, NotSetUp };
std::expected<ReloadOutcome, std::string> reload_filter(std::string_view directives);

// The current filter text (empty before `init`).
std::string current_filter();

// Removes what `init` installed, so that a test can install again.
void reset_for_tests();

} // namespace korvel_app::logger
