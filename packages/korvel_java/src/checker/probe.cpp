#include "korvel_java/checker/probe.hpp"

#include "checker/process.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/text.hpp>
#include <korvel_net/service/semaphore.hpp>
#include <vellaio/file/tempdir.hpp>
#include <vellaio/file/write.hpp>

#include <fmt/format.h>

#include <mutex>
#include <span>

namespace korvel_java::checker {

namespace detail {
// The compiled JavaInfo class, embedded at build time.
std::span<std::uint8_t const> java_info_class();
} // namespace detail

namespace {

using korvel_common::log::Level;
constexpr std::string_view TARGET = "korvel_java::checker";

// The once-only slot of the class folder. The folder lives until the process
// ends; its handle removes it then.
struct InfoDirSlot {
    std::mutex mutex;
    std::optional<vellaio::file::TempFolder> folder;
    std::shared_ptr<korvel_net::service::Semaphore> lock = korvel_net::service::Semaphore::create(1);

    std::optional<std::filesystem::path> path()
    {
        std::lock_guard guard(mutex);
        if (!folder)
            return std::nullopt;
        return folder->path();
    }
};

InfoDirSlot& info_dir_slot()
{
    static InfoDirSlot slot;
    return slot;
}

std::string status_text(std::optional<int> status)
{
    return status ? fmt::format("Some({})", *status) : std::string("None");
}

} // namespace

Task<vellaio::Result<std::filesystem::path>> get_java_info_dir()
{
    KORVEL_SPAN(Level::Debug, TARGET, "get_java_info_dir");
    auto& slot = info_dir_slot();
    if (auto ready = slot.path())
        co_return *ready;
    auto permit = co_await slot.lock->acquire();
    // Another caller may have prepared the folder while this one waited.
    if (auto ready = slot.path())
        co_return *ready;
    CO_TRY_ASSIGN(folder, co_await vellaio::file::tempdir());
    auto class_file = folder.path() / "JavaInfo.class";
    vellaio::file::WriteContents contents(detail::java_info_class());
    // On failure the folder handle goes out of scope and removes the folder.
    CO_TRY(co_await vellaio::file::write(class_file, std::move(contents)));
    std::filesystem::path path = folder.path();
    {
        std::lock_guard guard(slot.mutex);
        slot.folder = std::move(folder);
    }
    co_return path;
}

ProbeProperties parse_probe_output(std::string_view output)
{
    std::string const text = korvel_common::paths::to_utf8_lossy(output);
    ProbeProperties properties;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto const end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        auto const equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        properties.insert_or_assign(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return properties;
}

bool property_is_true(ProbeProperties const& properties, std::string_view key)
{
    auto found = properties.find(key);
    return found != properties.end() && korvel_common::text::ascii_iequals(found->second, "true");
}

bool awt_usable(ProbeProperties const& properties)
{
    if (!property_is_true(properties, "java.awt.link"))
        KORVEL_WARN(TARGET, "java.awt.link returned false. ignoring");
    return property_is_true(properties, "java.awt") && property_is_true(properties, "java.awt.natives");
}

JavaResult<JavaProbeReport> read_probe_output(std::string const& path, std::string_view standard_output,
                                              std::string_view standard_error, std::optional<int> status)
{
    auto properties = parse_probe_output(standard_output);
    auto version = properties.find(std::string_view("java.version"));
    if (version == properties.end()) {
        auto const decoded = korvel_common::paths::to_utf8_lossy(standard_error);
        std::string const diagnostics(korvel_common::text::trim(decoded));
        KORVEL_WARN(TARGET, "java probe did not report java.version; stderr: " + diagnostics,
                    {"path", korvel_common::debug_quote(path)}, {"status", status_text(status)});
        return std::unexpected(JavaError::invalid_java_path(path));
    }
    JavaProbeReport report;
    report.version = version->second;
    if (!awt_usable(properties)) {
        auto flag = [&](std::string_view key) { return std::string(property_is_true(properties, key) ? "true" : "false"); };
        KORVEL_WARN(TARGET, "java installation has no usable java.awt support", {"path", korvel_common::debug_quote(path)},
                    {"classes", flag("java.awt")}, {"natives", flag("java.awt.natives")}, {"links", flag("java.awt.link")});
        return std::unexpected(JavaError::missing_awt_support(path));
    }
    auto value_or_unknown = [&](std::string_view key) {
        auto found = properties.find(key);
        return found == properties.end() ? std::string("unknown") : found->second;
    };
    report.os_arch = value_or_unknown("os.arch");
    report.vendor = value_or_unknown("java.vendor");
    report.is_jdk = property_is_true(properties, "java.jdk");
    return report;
}

Task<JavaResult<JavaProbeReport>> check_java_runtime(std::string path, ProbeOptions options)
{
    KORVEL_SPAN(Level::Debug, TARGET, "check_java_runtime");
    auto folder = co_await get_java_info_dir();
    if (!folder)
        co_return std::unexpected(JavaError(std::move(folder).error()));

    std::vector<std::string> arguments{"-cp", korvel_common::paths::display(*folder), "JavaInfo"};
    KORVEL_DEBUG(TARGET, fmt::format("running command: {} {}", korvel_common::paths::to_utf8_lossy(path),
                                     fmt::join(arguments, " ")));

    auto deadline = options.deadline;
    if (!deadline) {
        auto const timeout = options.timeout;
        deadline = [timeout]() -> Task<void> { return korvel_common::sleep_for(timeout); };
    }
    detail::RemovedVariables removed{"_JAVA_OPTIONS", "JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS"};
    auto run = co_await detail::run_captured(path, std::move(arguments), std::move(removed), std::move(deadline));
    if (!run)
        co_return std::unexpected(JavaError::runtime_check(std::move(run).error(), path));
    co_return read_probe_output(path, run->standard_output, run->standard_error, run->exit_code);
}

} // namespace korvel_java::checker
