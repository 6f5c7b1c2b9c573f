#pragma once

// Shared pieces of the game-install tests: an install context wired to the
// fake game hosts through the real file downloader, with waits that return
// at once, and helpers over the event bus and the data folder.

#include "fakes.hpp"

#include "korvel_mc/install/context.hpp"
#include "korvel_mc/install/net_fetcher.hpp"

#include <korvel_events/bus.hpp>
#include <korvel_fake_world/game_files.hpp>
#include <korvel_net/service/http_service.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <quorvane/api/minecraft/version_info.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace korvel_mc::testing {

// Retries and back-off of the HTTP service pass without sleeping.
class InstantClock final : public korvel_net::service::NetClock {
public:
    korvel_common::Task<void> sleep(std::chrono::milliseconds) override { co_return; }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
};

inline korvel_net::service::HttpService fake_world_service()
{
    korvel_net::service::ServiceOptions options;
    options.clock = std::make_shared<InstantClock>();
    options.outcome_hook = [](bool) {};
    auto service = korvel_net::service::HttpService::create(korvel_net::service::NetConfig::built_in(), options);
    EXPECT_TRUE(service.has_value());
    return std::move(*service);
}

inline quorvane::api::minecraft::VersionInfo parse_version(std::string const& text)
{
    auto decoded = quorvane::api::minecraft::decode_version_info(text);
    EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().to_string());
    return std::move(*decoded);
}

inline std::string file_text(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(std::filesystem::path const& path, std::string const& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fixture with a data folder, the fake game hosts and a runtime.
class InstallWorldTest : public korvel_testing::RuntimeTest {
protected:
    explicit InstallWorldTest(korvel_fake_world::GameWorldOptions options = small_world())
        : world(server, std::move(options))
    {}

    static korvel_fake_world::GameWorldOptions small_world()
    {
        korvel_fake_world::GameWorldOptions options;
        options.fixtures_dir = KORVEL_FIXTURES_DIR;
        options.asset_limit = 60;
        options.asset_size_cap = 3000;
        options.client_size = 200'000;
        options.library_size_cap = 20'000;
        return options;
    }

    install::InstallContext context(std::optional<korvel_events::EventBus> bus = std::nullopt)
    {
        install::InstallContext context{install::GameFolders::at(metadata()), fetcher, {}, nullptr, std::move(bus),
                                        install::Platform::Linux};
        context.endpoints.asset_objects_base = world.asset_objects_base();
        context.endpoints.libraries_base = world.libraries_base();
        return context;
    }

    std::filesystem::path metadata() const { return temp.path() / "metadata"; }
    std::filesystem::path libraries() const { return metadata() / "libraries"; }
    std::filesystem::path objects() const { return metadata() / "assets" / "objects"; }

    korvel_testing::TempDir temp;
    korvel_fake_world::FakeServer server;
    korvel_fake_world::GameFileWorld world;
    std::shared_ptr<download::GameFileFetcher> fetcher =
        std::make_shared<download::NetFileFetcher>(fake_world_service());
};

} // namespace korvel_mc::testing
