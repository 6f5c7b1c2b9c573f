#pragma once

// CoreError: the one error of the launcher core. It gathers the errors of the
// packages below the core under one tagged union and adds a few of its own.
// Most variants add nothing to the carried error's text: errors of lower
// packages are wrapped, not re-worded.

#include <korvel_common/error.hpp>
#include <korvel_common/io_error.hpp>
#include <korvel_events/error.hpp>
#include <vellaio/error.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvel_core {

class CoreError final : public korvel_common::Error {
public:
    // In declaration order; the order is also the order of the debug names.
    enum class Kind : std::uint8_t {
        JsonError,
        SqlError,
        IoError,
        StdIoError,
        RequestError,
        PathsError,
        DbError,
        NotInitialized,
        AlreadyInitialized,
        InvalidSettingsProfile,
        JavaError,
        UrlError,
        EventError,
        PackageError,
        AuthError,
        ClusterError,
        McError,
        ContentError,
        BundleError,
        GameError,
        LogsError,
        ScreenshotsError,
        BisectError,
        SharingError,
        SyncError,
        Minecraft,
        ShareNotScreened,
    };

    // VellaIOError is carried by IoError, the platform I/O error by StdIoError,
    // the bus error by EventError.
    CoreError(vellaio::VellaIOError error);
    CoreError(korvel_common::IoError error);
    CoreError(korvel_events::EventError error);

    // "Unable to parse JSON: {}" with the reader's text.
    static CoreError json(std::string reader_text);
    // "Could not resolve launcher data directory".
    static CoreError paths();
    static CoreError not_initialized();
    static CoreError already_initialized();
    // "invalid settings profile: {}".
    static CoreError invalid_settings_profile(std::string reason);
    // "minecraft: {}".
    static CoreError minecraft(std::string text);
    static CoreError share_not_screened();
    // An error of a lower package carried by its variant: SqlError, RequestError,
    // DbError, JavaError, UrlError and the content, account, cluster, game,
    // log, screenshot, search, sharing and sync errors. SqlError shows
    // "Database execution failed: {}"; the others show the carried text unchanged.
    static CoreError carrying(Kind kind, std::shared_ptr<korvel_common::Error const> error);

    Kind kind() const { return m_kind; }
    // The carried error of a wrapping variant, or null.
    korvel_common::Error const* carried() const { return m_carried.get(); }
    // The reason or text of InvalidSettingsProfile, Minecraft and JsonError.
    std::string const& text() const { return m_text; }

    std::string display() const override;
    std::string debug() const override;
    korvel_common::Error const* cause() const override;

private:
    CoreError(Kind kind, std::string text, std::shared_ptr<korvel_common::Error const> carried)
        : m_kind(kind), m_text(std::move(text)), m_carried(std::move(carried))
    {}

    Kind m_kind;
    std::string m_text;
    std::shared_ptr<korvel_common::Error const> m_carried;
};

std::string_view core_error_kind_name(CoreError::Kind kind);

template<typename T>
using CoreResult = std::expected<T, CoreError>;

} // namespace korvel_core
