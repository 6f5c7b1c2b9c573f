#include "korvel_app/updater/updater.hpp"

#include "korvel_app/i18n.hpp"
#include "korvel_app/launcher/spawner.hpp"
#include "korvel_app/updater/minisign.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <korvel_common/log.hpp>
#include <korvel_platform/durability.hpp>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <unistd.h>

namespace korvel_app::updater {

namespace {

constexpr std::string_view target = "korvel_app::updater";
// Progress is sent again once this many bytes more have arrived.
constexpr std::uint64_t progress_step = 262143;

std::string chain_text(korvel_common::Error const& error) {
    return fmt::format("{}", fmt::join(korvel_common::cause_chain(error), ": "));
}

std::optional<std::vector<unsigned long long>> version_parts(std::string_view version) {
    if (version.starts_with('v'))
        version.remove_prefix(1);
    std::vector<unsigned long long> parts;
    std::size_t start = 0;
    while (start <= version.size()) {
        auto const dot = version.find('.', start);
        auto const piece =
            version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty() || piece.size() > 18 ||
            piece.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        parts.push_back(std::stoull(std::string(piece)));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// "version:1.2.3" inside a trusted comment of space- or tab-separated fields.
std::optional<std::string> signed_version(std::string_view comment) {
    std::size_t start = 0;
    while (start < comment.size()) {
        auto end = comment.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = comment.size();
        auto const field = comment.substr(start, end - start);
        if (field.starts_with("version:"))
            return std::string(field.substr(8));
        start = end + 1;
    }
    return std::nullopt;
}

ProgressName random_name() {
    ProgressName name{};
    randombytes_buf(name.data(), name.size());
    return name;
}

class NoUpdateFacility final : public UpdateFacility {
public:
    std::expected<std::optional<UpdateInfo>, UpdateError> check() override { return std::nullopt; }
    std::expected<std::vector<std::uint8_t>, UpdateError> download(UpdateInfo const&,
                                                                   PieceCallback const&) override {
        return std::unexpected(UpdateError("no update endpoint is configured"));
    }
    std::expected<void, UpdateError> install(UpdateInfo const&, std::span<std::uint8_t const>) override {
        return std::unexpected(UpdateError("no update endpoint is configured"));
    }
};

class SignedUpdateFacility final : public UpdateFacility {
public:
    SignedUpdateFacility(FacilityConfig config, std::shared_ptr<ReleaseFetcher> fetcher)
        : m_config(std::move(config)), m_fetcher(std::move(fetcher)) {}

    std::expected<std::optional<UpdateInfo>, UpdateError> check() override {
        // Without a key nothing could ever be installed: refuse before any traffic.
        if (m_config.public_key.empty())
            return std::unexpected(UpdateError("no update signing key is configured"));
        auto text = m_fetcher->fetch_text(m_config.endpoint);
        if (!text)
            return std::unexpected(text.error());
        auto const manifest = nlohmann::json::parse(*text, nullptr, false);
        if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_string() ||
            !manifest.contains("url") || !manifest["url"].is_string() || !manifest.contains("signature") ||
            !manifest["signature"].is_string())
            return std::unexpected(UpdateError("the release manifest is not valid"));
        UpdateInfo info{manifest["version"].get<std::string>(), manifest["url"].get<std::string>(),
                        manifest["signature"].get<std::string>()};
        if (!is_newer_version(info.version, m_config.current_version))
            return std::nullopt;
        return info;
    }

    std::expected<std::vector<std::uint8_t>, UpdateError> download(UpdateInfo const& update,
                                                                   PieceCallback const& on_piece) override {
        return m_fetcher->fetch_file(update.package_url, on_piece);
    }

    std::expected<void, UpdateError> install(UpdateInfo const& update,
                                             std::span<std::uint8_t const> package) override {
        auto key = minisign::PublicKey::parse(m_config.public_key);
        if (!key)
            return std::unexpected(key.error());
        auto comment = minisign::verify(package, update.signature, *key);
        if (!comment)
            return std::unexpected(comment.error());
        // The version that counts is the one the signature covers.
        auto const version = signed_version(*comment);
        if (!version || *version != update.version)
            return std::unexpected(
                UpdateError(fmt::format("the signed version {} does not match the offered version {}",
                                        version.value_or("(none)"), update.version)));
        if (!is_newer_version(*version, m_config.current_version))
            return std::unexpected(UpdateError(fmt::format("the update's version {} is not newer than {}",
                                                           *version, m_config.current_version)));
        return place(package, *version);
    }

private:
    std::expected<void, UpdateError> place(std::span<std::uint8_t const> package,
                                           std::string const& version) {
        auto const fail = [](std::string step) {
            auto const cause =
                std::make_shared<korvel_common::IoError>(korvel_common::IoError::last_os_error());
            return std::unexpected(UpdateError(fmt::format("{}: {}", step, cause->display()), cause));
        };
        std::error_code ec;
        std::filesystem::create_directories(m_config.install_folder, ec);
        auto const final_path = m_config.install_folder / fmt::format("brindlecourt-{}", version);
        auto const temporary = m_config.install_folder / fmt::format(".brindlecourt-{}.part", version);
        int const fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail("could not write the update");
        std::size_t written = 0;
        while (written < package.size()) {
            auto const n = ::write(fd, package.data() + written, package.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                auto error = fail("could not write the update");
                ::close(fd);
                ::unlink(temporary.c_str());
                return error;
            }
            written += static_cast<std::size_t>(n);
        }
        // Executable only now that its signature has been checked.
        if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
            auto error = fail("could not write the update");
            ::close(fd);
            ::unlink(temporary.c_str());
            return error;
        }
        ::close(fd);
        if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
            auto error = fail("could not place the update");
            ::unlink(temporary.c_str());
            return error;
        }
        korvel_platform::sync_directory(m_config.install_folder);
        return {};
    }

    FacilityConfig m_config;
    std::shared_ptr<ReleaseFetcher> m_fetcher;
};

} // namespace

FacilityConfig build_config(std::filesystem::path install_folder) {
    return FacilityConfig{KORVEL_UPDATE_ENDPOINT, KORVEL_UPDATE_PUBLIC_KEY, KORVEL_APP_VERSION,
                          std::move(install_folder)};
}

std::string release_page() {
    return KORVEL_RELEASE_PAGE;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
    auto const a = version_parts(candidate);
    auto const b = version_parts(current);
    if (!a || !b)
        return false;
    for (std::size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
        auto const x = i < a->size() ? (*a)[i] : 0;
        auto const y = i < b->size() ? (*b)[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

std::unique_ptr<UpdateFacility> make_facility(FacilityConfig config,
                                              std::shared_ptr<ReleaseFetcher> fetcher) {
    if (config.endpoint.empty() || !fetcher)
        return std::make_unique<NoUpdateFacility>();
    return std::make_unique<SignedUpdateFacility>(std::move(config), std::move(fetcher));
}

Question update_prompt(std::string const& version) {
    return Question{std::string(i18n::translate("korvel.updater.available.title")),
                    i18n::translate_with("korvel.updater.prompt.body", {version}),
                    {Choice{"update.install", std::string(i18n::translate("korvel.updater.prompt.install"))}},
                    std::string(i18n::translate("korvel.updater.prompt.not_now"))};
}

void notify_manual_update(UpdateEvents& events, std::string const& version) {
    auto const page = release_page();
    events.notice(Notice{std::string(i18n::translate("korvel.updater.available.title")),
                         i18n::translate_with("korvel.updater.manual.body", {version, page}), page, 0});
}

std::expected<void, UpdateError> download_and_install(UpdateFacility& facility, UpdateInfo const& update,
                                                      UpdateEvents& events, ProgressName const& name) {
    auto const message = i18n::translate_with("korvel.updater.downloading", {update.version});
    std::uint64_t done = 0;
    std::uint64_t last_sent = 0;
    bool first = true;
    auto const on_piece = [&](std::size_t piece, std::uint64_t total) {
        done += piece;
        bool const reached_total = total != 0 && done >= total;
        if (first || reached_total || done - last_sent > progress_step) {
            events.progress(SimpleProgress{name, done, total, message});
            last_sent = done;
            first = false;
        }
    };
    auto package = facility.download(update, on_piece);
    if (!package)
        return std::unexpected(package.error());
    auto const size = std::max<std::uint64_t>(package->size(), 1);
    events.progress(SimpleProgress{name, size, size, message});
    if (auto installed = facility.install(update, *package); !installed)
        return std::unexpected(installed.error());
    events.keyed_notification(
        KeyedNotification{0, name, std::string(i18n::translate("korvel.updater.finished.title")),
                          i18n::translate_with("korvel.updater.finished.body", {update.version})});
    return {};
}

korvel_common::Task<void> run_update_check(bool auto_install, std::shared_ptr<UpdateEvents> events,
                                           std::shared_ptr<UpdateFacility> facility) {
    auto checking = [facility] { return facility->check(); };
    auto checked = co_await korvel_common::run_blocking(std::move(checking));
    if (!checked) {
        KORVEL_WARN(target, "update check failed: " + chain_text(checked.error()));
        co_return;
    }
    if (!*checked) {
        KORVEL_WARN(target, "update check failed: " + chain_text(checked->error()));
        co_return;
    }
    auto const& found = **checked;
    if (!found) {
        KORVEL_INFO(target, "no update available");
        co_return;
    }
    UpdateInfo const update = *found;
    KORVEL_INFO(target, "update available: " + update.version);

    if (char const* disabled = std::getenv("KORVEL_DISABLE_AUTOUPDATE");
        disabled && std::string_view(disabled) == "1") {
        KORVEL_INFO(target, "install is not self-updatable (non-AppImage Linux); notifying only");
        notify_manual_update(*events, update.version);
        co_return;
    }
    if (!auto_install) {
        auto answer = co_await events->ask(update_prompt(update.version));
        if (!answer) {
            KORVEL_WARN(target, "update check failed: " + answer.error());
            co_return;
        }
        if (!*answer) {
            KORVEL_INFO(target, "user declined update " + update.version);
            co_return;
        }
    }
    auto const name = random_name();
    events->progress(
        SimpleProgress{name, 0, 0, i18n::translate_with("korvel.updater.downloading", {update.version})});
    auto installing = [facility, update, events, name] {
        return download_and_install(*facility, update, *events, name);
    };
    auto installed = co_await korvel_common::run_blocking(std::move(installing));
    if (!installed) {
        KORVEL_WARN(target, "update check failed: " + chain_text(installed.error()));
        co_return;
    }
    if (!*installed) {
        KORVEL_WARN(target, "update check failed: " + chain_text(installed->error()));
        co_return;
    }
    KORVEL_INFO(target, "update installed; restart to apply");
}

void spawn_update_check(korvel_common::asio::any_io_executor executor, bool auto_install,
                        std::shared_ptr<UpdateEvents> events, std::shared_ptr<UpdateFacility> facility) {
    launcher::spawn_detached(executor, "update check",
                             run_update_check(auto_install, std::move(events), std::move(facility)));
}

} // namespace korvel_app::updater
