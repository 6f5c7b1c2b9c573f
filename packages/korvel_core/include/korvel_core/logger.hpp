#pragma once

// Changing which log events are recorded while the launcher runs. The logger
// set-up installs the start-up directives through init_reloadable_filter;
// until then a reload fails.

#include <korvel_common/error.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_core::logger {

class LogFilterError final : public korvel_common::Error {
public:
    static LogFilterError not_initialized() { return LogFilterError(std::nullopt); }
    static LogFilterError invalid(std::string reason) { return LogFilterError(std::move(reason)); }

    bool is_not_initialized() const { return !m_reason; }
    // "the logger has not been initialized" or "invalid log filter directives: {}".
    std::string display() const override;
    std::string debug() const override;

private:
    explicit LogFilterError(std::optional<std::string> reason) : m_reason(std::move(reason)) {}
    std::optional<std::string> m_reason;
};

// Called by the logger set-up: installs the filter of the start-up directives
// and remembers their text. A text that does not parse installs nothing.
std::expected<void, LogFilterError> init_reloadable_filter(std::string_view directives);

// Parses first, then replaces the active filter and the remembered text, and
// logs "log filter reloaded" (which the new filter may itself silence).
std::expected<void, LogFilterError> reload_filter(std::string_view directives);

// The directives in force, for the debug and console pages; none before the set-up.
std::optional<std::string> current_directives();

// Forgets the set-up; for tests.
void reset_for_tests();

} // namespace korvel_core::logger
