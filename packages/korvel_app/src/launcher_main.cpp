#include "korvel_app/launcher_main.hpp"

#include "korvel_app/data_folder.hpp"
#include "korvel_app/i18n.hpp"
#include "korvel_app/ipc/command_channel.hpp"
#include "korvel_app/ipc/single_instance.hpp"
#include "korvel_app/launcher/spawner.hpp"
#include "korvel_app/logger.hpp"
#include "korvel_app/platform/quit.hpp"
#include "korvel_app/protocol/url_scheme.hpp"
#include "korvel_app/startup_args.hpp"
#include "korvel_app/startup_settings.hpp"
#include "korvel_app/theme.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <fmt/format.h>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/runtime.hpp>
#include <pthread.h>

namespace korvel_app {

namespace {

namespace asio = boost::asio;
namespace paths = korvel_common::paths;
constexpr std::string_view entry_target = "Brindlecourt";

// Carries out the commands of the endpoint, the tray and the close button on
// the main thread, one at a time, in order. Without a window, focusing and
// pending launches are only noted.
korvel_common::Task<void> handle_commands(ipc::CommandReceiver receiver) {
    for (;;) {
        auto const command = co_await receiver.receive();
        switch (command.kind) {
        case ipc::IpcCommand::Kind::Quit:
        case ipc::IpcCommand::Kind::Close:
            // No window and no core state: a close request quits.
            platform::quit();
            break;
        default:
            KORVEL_INFO("korvel_app::layout", "pipe command received", {"command", command.to_line()});
            break;
        }
    }
}

} // namespace

int launcher_main(int argc, char** argv) {
    auto const args = parse_startup_args(argc, argv);

    // SIGINT and SIGTERM wait until the event loop handles them, so that a stop
    // requested during start-up still ends the launcher in order. Threads
    // started from here on inherit the mask and never take them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    korvel_common::Runtime runtime(korvel_common::RuntimeOptions{.max_blocking_threads = 64});
    launcher::set_runtime_executor(runtime.executor());

    auto root = default_data_root();
    if (root && !ensure_private_folder(*root))
        root.reset();
    auto const in_root = [&](char const* name) -> std::optional<std::filesystem::path> {
        if (!root)
            return std::nullopt;
        return *root / name;
    };
    bool const fresh_install =
        is_fresh_install(in_root("settings.json"), in_root("user_data.db"), in_root("settings.json.corrupt"));

    std::optional<std::string> endpoint_failure;
    auto const location = korvel_platform::single_instance::locate(ipc::app_id);
    if (!location) {
        endpoint_failure = korvel_common::IoError::from_error_code(location.error()).display();
    } else {
        auto outcome = runtime.block_on(ipc::claim_or_forward(args, *location));
        if (std::holds_alternative<ipc::Forwarded>(outcome)) {
            runtime.shutdown();
            return 0;
        }
        if (auto* failed = std::get_if<ipc::Failed>(&outcome))
            endpoint_failure = failed->reason;
        else
            ipc::spawn_server(runtime.executor(), std::move(std::get<ipc::Primary>(outcome)));
    }

    auto const settings = root ? read_startup_settings(*root / "settings.json") : StartupSettings{};
    std::optional<std::filesystem::path> refused_folder;
    if (settings.data_dir) {
        if (move_marker_present(*settings.data_dir))
            refused_folder = settings.data_dir;
        else if (ensure_private_folder(*settings.data_dir))
            root = settings.data_dir;
        else
            root.reset();
    }

    auto const installed = logger::init(logger::Options{
        .debug = settings.log_debug ? logger::DebugVariant::Yes : logger::DebugVariant::No,
        .logs_folder = root ? std::optional(*root / "logs") : std::nullopt,
        .filter_variable_value = std::nullopt,
        .no_color_value = std::nullopt,
        .error_stream = stderr,
        .console = true,
    });
    if (!installed) {
        std::fprintf(stderr, "Failed to initialize logger: %s\n", installed.error().display().c_str());
        runtime.shutdown();
        return 1;
    }

    if (endpoint_failure)
        KORVEL_WARN(entry_target, fmt::format("no single-instance endpoint, a second launcher can start: {}",
                                              *endpoint_failure));
    std::optional<korvel_common::IoError> registration_failure;
    if (auto exe = launcher_exe(); !exe)
        registration_failure = exe.error();
    else if (auto registered = protocol::register_url_scheme(*exe); !registered)
        registration_failure = registered.error();
    if (registration_failure)
        KORVEL_WARN(entry_target, fmt::format("could not register the {}:// handler: {}", protocol::scheme,
                                              registration_failure->display()));
    if (refused_folder)
        KORVEL_ERROR(entry_target, "a move of the game data folder never finished; staying on the old folder",
                     {"path", paths::display(*refused_folder)});

    theme::apply_preference(settings.theme, settings.accent_color);
    i18n::set_language(settings.language);

    LaunchContext const context{args.launch, args.share, fresh_install, settings.start_maximized};
    KORVEL_DEBUG("korvel_app::main", "launch context ready",
                 {"fresh_install", context.fresh_install ? "true" : "false"},
                 {"launch", context.launch.value_or("")}, {"share", context.share.value_or("")});

    // The event loop of the main thread. The window will run here; until then
    // it serves the command channel.
    asio::io_context event_loop;
    auto keep_running = asio::make_work_guard(event_loop);
    platform::set_quit_handler(platform::QuitHandler{
        .gui = event_loop.get_executor(),
        .shutdown_core = {},
        .request_exit =
            [&event_loop, &keep_running] {
                asio::post(event_loop, [&event_loop, &keep_running] {
                    keep_running.reset();
                    event_loop.stop();
                });
            },
    });
    asio::signal_set signals(event_loop, SIGINT, SIGTERM);
    signals.async_wait([](boost::system::error_code const& ec, int) {
        if (!ec)
            platform::quit();
    });
    pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
    if (auto receiver = ipc::take_command_receiver()) {
        auto handler = handle_commands(std::move(*receiver));
        asio::co_spawn(event_loop, std::move(handler), asio::detached);
    }
    event_loop.run();

    platform::set_quit_handler({});
    KORVEL_INFO("korvel_app::main", "launcher stopped");
    korvel_common::log::flush();
    runtime.shutdown();
    return 0;
}

} // namespace korvel_app
