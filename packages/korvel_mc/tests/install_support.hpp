#pragma once

// Shared pieces of the game-install tests: an install context wired to the
// fake game hosts through the real file downloader, with waits that return
// at once, and helpers over the event bus and the data folder.

#include "fakes.hpp"

#include "korvel_mc/install/context.hpp"
#include "korvel_mc/install/net_fetcher.hpp"

#include <korvel_events/bus.hpp>
#include <korvel_fake_world/game_files.hpp>
#include <korvel_fake_world/instant_service.hpp>
#include <korvel_net/service/http_service.hpp>
#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <quorvane/api/minecraft/version_info.hpp>

#include <gtest/gtest.h>


namespace korvel_mc::testing {

inline korvel_net::service::HttpService fake_world_service() { return korvel_fake_world::instant_http_service(); }

inline quorvane::api::minecraft::VersionInfo parse_version(std::string const& text)
{
    auto decoded = quorvane::api::minecraft::decode_version_info(text);
    EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().to_string());
    return std::move(*decoded);
}

using korvel_testing::read_text;
using korvel_testing::write_text;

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
