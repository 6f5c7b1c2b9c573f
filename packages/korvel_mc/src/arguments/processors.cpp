#include "korvel_mc/arguments/processors.hpp"

#include <korvel_common/join.hpp>
#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvel_mc::arguments {

namespace {

namespace asio = boost::asio;
namespace bp = boost::process::v2;
using namespace asio::experimental::awaitable_operators;
using korvel_common::IoError;
constexpr char const* TARGET = "korvel_core::clusters::prepare";

template<typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

bool is_bracketed(std::string_view text) { return text.size() > 1 && text.front() == '[' && text.back() == ']'; }

McResult<std::string> resolve_value(std::filesystem::path const& libraries_dir, std::string_view value)
{
    if (is_bracketed(value))
        return install::resolve_library_file(libraries_dir, value.substr(1, value.size() - 2), install::AllowMissing::Yes);
    return std::string(value);
}

bool is_unicode_space_start(std::string_view text, std::size_t at, std::size_t& length)
{
    auto c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        length = 1;
        return true;
    }
    // U+0085, U+00A0 and the spaces of U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    if (c == 0xC2 && at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) == 0x85 || static_cast<unsigned char>(text[at + 1]) == 0xA0)) {
        length = 2;
        return true;
    }
    if (at + 2 < text.size()) {
        auto b1 = static_cast<unsigned char>(text[at + 1]);
        auto b2 = static_cast<unsigned char>(text[at + 2]);
        if ((c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
            || (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) || (c == 0xE3 && b1 == 0x80 && b2 == 0x80)) {
            length = 3;
            return true;
        }
    }
    return false;
}

std::string_view trim(std::string_view text)
{
    std::size_t length = 0;
    while (!text.empty() && is_unicode_space_start(text, 0, length))
        text.remove_prefix(length);
    // Trailing: step back over ASCII white space and the multi-byte spaces above.
    while (!text.empty()) {
        bool removed = false;
        for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            if (is_unicode_space_start(text, text.size() - back, length) && length == back) {
                text.remove_suffix(back);
                removed = true;
                break;
            }
        }
        if (!removed)
            break;
    }
    return text;
}

// Reads a pipe to its end; the child's outputs must be drained while it runs
// or it blocks on a full pipe.
Task<std::string> drain(asio::readable_pipe& pipe)
{
    std::string collected;
    std::array<char, 8192> buffer;
    while (true) {
        auto [error, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        collected.append(buffer.data(), n);
        if (error)
            co_return collected;
    }
}

Task<std::tuple<boost::system::error_code, int>> wait_for_exit(bp::process& process)
{
    co_return co_await process.async_wait(asio::as_tuple(asio::use_awaitable));
}

Task<void> expire(asio::steady_timer& timer)
{
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

struct Outcome {
    int exit_code = 0;
    std::string error_output;
};

// Starts one processor and waits for it within the time limit. A process
// still running when this returns or is abandoned is killed by its handle.
Task<std::expected<Outcome, ProcessorError>> run_one(std::filesystem::path const& java,
                                                      std::vector<std::string> arguments, std::string const& jar,
                                                      std::chrono::milliseconds limit)
{
    auto executor = co_await asio::this_coro::executor;
    asio::readable_pipe out_read(executor);
    asio::readable_pipe err_read(executor);
    asio::writable_pipe out_write(executor);
    asio::writable_pipe err_write(executor);
    boost::system::error_code error;
    asio::connect_pipe(out_read, out_write, error);
    if (!error)
        asio::connect_pipe(err_read, err_write, error);
    if (error)
        co_return std::unexpected(ProcessorError(ProcessorError::StdIo{IoError::from_os(error.value())}));

    std::optional<bp::process> process;
    try {
        process.emplace(executor, boost::filesystem::path(java.string()), arguments,
                        bp::process_stdio{{}, out_write, err_write});
    } catch (boost::system::system_error const& failure) {
        co_return std::unexpected(ProcessorError(ProcessorError::StdIo{IoError::from_os(failure.code().value())}));
    }
    // The child holds its own ends now; ours must close so the reads see the end.
    out_write.close();
    err_write.close();

    asio::steady_timer timer(executor, limit);
    auto out = drain(out_read);
    auto err = drain(err_read);
    auto exited = wait_for_exit(*process);
    auto deadline = expire(timer);
    auto finished = co_await korvel_common::on_strand((std::move(out) && std::move(err) && std::move(exited))
                                                      || std::move(deadline));
    if (finished.index() == 1) {
        boost::system::error_code ignored;
        process->terminate(ignored);
        co_return std::unexpected(ProcessorError(ProcessorError::TimedOut{jar, limit}));
    }
    auto& [stdout_text, stderr_text, wait] = std::get<0>(finished);
    (void)stdout_text; // the standard output of a processor is discarded
    auto& [wait_error, exit_code] = wait;
    if (wait_error)
        co_return std::unexpected(ProcessorError(ProcessorError::StdIo{IoError::from_os(wait_error.value())}));
    co_return Outcome{exit_code, std::move(stderr_text)};
}

} // namespace

std::string ProcessorError::display() const
{
    return std::visit(Overloaded{
                          [](Metadata const& e) { return e.error.display(); },
                          [](MainClassNotFound const& e) { return fmt::format("processor main class not found for {}", e.jar); },
                          [](Failed const& e) { return fmt::format("forge processor failed: {}", e.error_output); },
                          [](TimedOut const& e) {
                              auto ms = e.limit.count();
                              auto limit = ms % 1000 == 0 ? fmt::format("{} s", ms / 1000) : fmt::format("{} ms", ms);
                              return fmt::format("forge processor failed: {} did not finish within {}", e.jar, limit);
                          },
                          [](StdIo const& e) { return e.error.display(); },
                          [](Paths const&) { return std::string("Could not resolve launcher data directory"); },
                      },
                      m_value);
}

std::string ProcessorError::debug() const
{
    return std::visit(Overloaded{
                          [](Metadata const& e) { return fmt::format("McError({})", e.error.debug()); },
                          [](MainClassNotFound const& e) {
                              return fmt::format("ProcessorMainClass({})", korvel_common::debug_quote(e.jar));
                          },
                          [](Failed const& e) {
                              return fmt::format("ProcessorFailed({})", korvel_common::debug_quote(e.error_output));
                          },
                          [](TimedOut const& e) {
                              return fmt::format("ProcessorTimedOut {{ jar: {}, limit: {} }}",
                                                 korvel_common::debug_quote(e.jar), e.limit.count());
                          },
                          [](StdIo const& e) { return fmt::format("StdIoError({})", e.error.debug()); },
                          [](Paths const&) { return std::string("PathsError(DataDirUnavailable)"); },
                      },
                      m_value);
}

korvel_common::Error const* ProcessorError::cause() const
{
    if (auto const* e = as<Metadata>())
        return &e->error;
    if (auto const* e = as<StdIo>())
        return &e->error;
    return nullptr;
}

std::optional<std::string> main_class_from_manifest(std::string_view manifest)
{
    constexpr std::string_view KEY = "Main-Class:";
    std::size_t start = 0;
    while (start < manifest.size()) {
        auto end = manifest.find('\n', start);
        auto line = manifest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        auto trimmed = trim(line);
        if (trimmed.starts_with(KEY))
            return std::string(trim(trimmed.substr(KEY.size())));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

Task<McResult<std::optional<std::string>>> main_class(std::filesystem::path jar)
{
    KORVEL_SPAN(korvel_common::log::Level::Debug, "korvel_mc::arguments", "main_class");
    auto read = [jar]() -> McResult<std::optional<std::string>> {
        int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(MinecraftError(IoError::last_os_error()));
        zip_error_t zip_error;
        zip_error_init(&zip_error);
        zip_source_t* source = zip_source_filep_create(::fdopen(fd, "rb"), 0, -1, &zip_error);
        zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &zip_error) : nullptr;
        if (!archive) {
            auto message = std::string(zip_error_strerror(&zip_error));
            if (source)
                zip_source_free(source);
            zip_error_fini(&zip_error);
            return std::unexpected(MinecraftError(vellaio::VellaIOError(vellaio::ZipError(message))));
        }
        zip_error_fini(&zip_error);
        auto index = zip_name_locate(archive, "META-INF/MANIFEST.MF", ZIP_FL_ENC_RAW);
        if (index < 0) {
            zip_discard(archive);
            return std::optional<std::string>();
        }
        zip_stat_t stat;
        zip_file_t* entry = nullptr;
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0
            || !(entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0))) {
            auto message = std::string(zip_strerror(archive));
            zip_discard(archive);
            return std::unexpected(MinecraftError(vellaio::VellaIOError(vellaio::ZipError(message))));
        }
        std::string content;
        std::array<char, 8192> buffer;
        zip_int64_t n;
        while ((n = zip_fread(entry, buffer.data(), buffer.size())) > 0)
            content.append(buffer.data(), static_cast<std::size_t>(n));
        bool failed = n < 0;
        std::string message = failed ? std::string(zip_file_strerror(entry)) : std::string();
        zip_fclose(entry);
        zip_discard(archive);
        if (failed)
            return std::unexpected(MinecraftError(vellaio::VellaIOError(vellaio::ZipError(message))));
        return main_class_from_manifest(korvel_common::paths::to_utf8_lossy(content));
    };
    auto result = co_await korvel_common::run_blocking(std::move(read));
    if (!result)
        co_return std::unexpected(MinecraftError(std::move(result).error()));
    co_return std::move(*result);
}

McResult<std::string> processor_classpath(std::filesystem::path const& libraries_dir,
                                          std::span<std::string const> coordinates, install::Platform platform)
{
    std::string text;
    for (auto const& coordinate : coordinates) {
        auto file = install::resolve_library_file(libraries_dir, coordinate, install::AllowMissing::No);
        if (!file)
            return std::unexpected(std::move(file).error());
        if (!text.empty())
            text += install::classpath_separator(platform);
        text += *file;
    }
    return text;
}

McResult<std::vector<std::string>> resolve_processor_args(std::filesystem::path const& libraries_dir,
                                                          std::span<std::string const> templates,
                                                          std::map<std::string, SidedDataEntry> const& data)
{
    std::vector<std::string> arguments;
    for (auto const& argument : templates) {
        if (is_bracketed(argument)) {
            auto file = resolve_value(libraries_dir, argument);
            if (!file)
                return std::unexpected(std::move(file).error());
            arguments.push_back(std::move(*file));
            continue;
        }
        std::string resolved;
        std::string_view rest = argument;
        while (true) {
            auto open = rest.find('{');
            if (open == std::string_view::npos) {
                resolved += rest;
                break;
            }
            auto close = rest.find('}', open + 1);
            if (close == std::string_view::npos) {
                resolved += rest;
                break;
            }
            resolved += rest.substr(0, open);
            auto key = rest.substr(open + 1, close - open - 1);
            if (auto entry = data.find(std::string(key)); entry != data.end()) {
                auto value = resolve_value(libraries_dir, entry->second.client);
                if (!value)
                    return std::unexpected(std::move(value).error());
                resolved += *value;
            } else {
                resolved += rest.substr(open, close - open + 1);
            }
            rest = rest.substr(close + 1);
        }
        arguments.push_back(std::move(resolved));
    }
    return arguments;
}

Task<std::expected<void, ProcessorError>> run_forge_processors(quorvane::api::minecraft::VersionInfo& document,
                                                               std::string mc_version,
                                                               std::filesystem::path java_executable,
                                                               ProcessorRunOptions options)
{
    if (!document.processors)
        co_return std::expected<void, ProcessorError>{};
    auto folders = options.folders ? options.folders() : std::nullopt;
    if (!folders)
        co_return std::unexpected(ProcessorError(ProcessorError::Paths{}));
    if (!document.data)
        co_return std::expected<void, ProcessorError>{};

    auto client_jar = folders->versions_dir / document.id / (document.id + ".jar");
    auto& data = *document.data;
    using korvel_common::paths::display;
    data["SIDE"] = SidedDataEntry{"client", "", {}};
    data["MINECRAFT_JAR"] = SidedDataEntry{display(client_jar), "", {}};
    data["MINECRAFT_VERSION"] = SidedDataEntry{mc_version, "", {}};
    data["ROOT"] = SidedDataEntry{display(folders->metadata_dir), "", {}};
    data["LIBRARY_DIR"] = SidedDataEntry{display(folders->libraries_dir), "", {}};

    auto const& processors = *document.processors;
    auto const total = processors.size();
    for (std::size_t i = 0; i < total; ++i) {
        auto const& processor = processors[i];
        if (processor.sides && std::ranges::find(*processor.sides, "client") == processor.sides->end())
            continue;
        auto jar = install::resolve_library_file(folders->libraries_dir, processor.jar, install::AllowMissing::No);
        if (!jar)
            co_return std::unexpected(ProcessorError(std::move(jar).error()));
        auto main = co_await main_class(*jar);
        if (!main)
            co_return std::unexpected(ProcessorError(std::move(main).error()));
        if (!*main)
            co_return std::unexpected(ProcessorError(ProcessorError::MainClassNotFound{processor.jar}));
        std::vector<std::string> coordinates = processor.classpath;
        coordinates.push_back(processor.jar);
        auto classpath = processor_classpath(folders->libraries_dir, coordinates, options.platform);
        if (!classpath)
            co_return std::unexpected(ProcessorError(std::move(classpath).error()));
        auto arguments = resolve_processor_args(folders->libraries_dir, processor.args, data);
        if (!arguments)
            co_return std::unexpected(ProcessorError(std::move(arguments).error()));

        std::vector<std::string> command = {"-cp", *classpath, **main};
        std::ranges::move(*arguments, std::back_inserter(command));
        auto outcome = co_await run_one(java_executable, std::move(command), processor.jar, options.time_limit);
        if (!outcome)
            co_return std::unexpected(std::move(outcome).error());
        if (outcome->exit_code != 0) {
            co_return std::unexpected(
                ProcessorError(ProcessorError::Failed{korvel_common::paths::to_utf8_lossy(outcome->error_output)}));
        }
        KORVEL_DEBUG(TARGET, fmt::format("ran forge processor {}/{} for {}", i + 1, total, document.id));
    }
    co_return std::expected<void, ProcessorError>{};
}

} // namespace korvel_mc::arguments
