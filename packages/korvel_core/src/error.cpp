#include "korvel_core/error.hpp"

#include <fmt/format.h>

#include <array>

namespace korvel_core {

using korvel_common::debug_quote;

namespace {

constexpr std::array<std::string_view, 27> KIND_NAMES{
    "JsonError",    "SqlError",     "IoError",       "StdIoError",    "RequestError",     "PathsError",
    "DbError",      "NotInitialized", "AlreadyInitialized", "InvalidSettingsProfile", "JavaError", "UrlError",
    "EventError",   "PackageError", "AuthError",     "ClusterError",  "McError",          "ContentError",
    "BundleError",  "GameError",    "LogsError",     "ScreenshotsError", "BisectError",   "SharingError",
    "SyncError",    "Minecraft",    "ShareNotScreened",
};

// A platform error kept beside its display: an owned copy behind a shared pointer.
template<typename E>
std::shared_ptr<korvel_common::Error const> share(E error)
{
    return std::make_shared<E const>(std::move(error));
}

} // namespace

std::string_view core_error_kind_name(CoreError::Kind kind)
{
    return KIND_NAMES[static_cast<std::size_t>(kind)];
}

CoreError::CoreError(vellaio::VellaIOError error) : CoreError(Kind::IoError, {}, share(std::move(error))) {}

CoreError::CoreError(korvel_common::IoError error) : CoreError(Kind::StdIoError, {}, share(std::move(error))) {}

CoreError::CoreError(korvel_events::EventError error) : CoreError(Kind::EventError, {}, share(std::move(error))) {}

CoreError CoreError::json(std::string reader_text) { return CoreError(Kind::JsonError, std::move(reader_text), nullptr); }
CoreError CoreError::paths() { return CoreError(Kind::PathsError, {}, nullptr); }
CoreError CoreError::not_initialized() { return CoreError(Kind::NotInitialized, {}, nullptr); }
CoreError CoreError::already_initialized() { return CoreError(Kind::AlreadyInitialized, {}, nullptr); }
CoreError CoreError::invalid_settings_profile(std::string reason)
{
    return CoreError(Kind::InvalidSettingsProfile, std::move(reason), nullptr);
}
CoreError CoreError::minecraft(std::string text) { return CoreError(Kind::Minecraft, std::move(text), nullptr); }
CoreError CoreError::share_not_screened() { return CoreError(Kind::ShareNotScreened, {}, nullptr); }

CoreError CoreError::carrying(Kind kind, std::shared_ptr<korvel_common::Error const> error)
{
    return CoreError(kind, {}, std::move(error));
}

std::string CoreError::display() const
{
    switch (m_kind) {
    case Kind::JsonError: return fmt::format("Unable to parse JSON: {}", m_text);
    case Kind::SqlError:
        return fmt::format("Database execution failed: {}", m_carried ? m_carried->display() : std::string());
    case Kind::PathsError: return "Could not resolve launcher data directory";
    case Kind::NotInitialized: return "launcher core is not initialized";
    case Kind::AlreadyInitialized: return "launcher core is already initialized";
    case Kind::InvalidSettingsProfile: return fmt::format("invalid settings profile: {}", m_text);
    case Kind::Minecraft: return fmt::format("minecraft: {}", m_text);
    case Kind::ShareNotScreened: return "Korvel exports are not checked for improvements";
    default: return m_carried ? m_carried->display() : std::string();
    }
}

std::string CoreError::debug() const
{
    auto const name = core_error_kind_name(m_kind);
    switch (m_kind) {
    case Kind::PathsError: return "PathsError(DataDirUnavailable)";
    case Kind::NotInitialized:
    case Kind::AlreadyInitialized:
    case Kind::ShareNotScreened: return std::string(name);
    case Kind::InvalidSettingsProfile: return fmt::format("InvalidSettingsProfile {{ reason: {} }}", debug_quote(m_text));
    case Kind::JsonError:
    case Kind::Minecraft: return fmt::format("{}({})", name, debug_quote(m_text));
    default: return fmt::format("{}({})", name, m_carried ? m_carried->debug() : std::string());
    }
}

korvel_common::Error const* CoreError::cause() const
{
    // A wrapping variant shows the carried text itself, so the chain goes on
    // below the carried error; SqlError adds words and so names it as its cause.
    if (!m_carried)
        return nullptr;
    if (m_kind == Kind::SqlError)
        return m_carried.get();
    return m_carried->cause();
}

} // namespace korvel_core
