#include "korvel_java/service/provision.hpp"

#include "korvel_java/data/version.hpp"
#include "korvel_java/resolve.hpp"
#include "korvel_java/service/records.hpp"
#include "korvel_java/service/vendor_install.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/result.hpp>
#include <korvel_events/bus.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace korvel_java::service {

using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_java::service";

enum class JavaChoice : std::uint8_t { Download, Folder };

korvel_events::Prompt<JavaChoice> java_required_prompt(std::uint32_t major)
{
    korvel_events::Prompt<JavaChoice> prompt(
        "Java required", fmt::format("No Java {} runtime was found. Download it automatically, choose an existing "
                                     "installation folder, or cancel?",
                                     major));
    auto download = korvel_events::PromptChoice("java.download", "Download").with_selection("java-vendor");
    auto folder = korvel_events::PromptChoice::secondary("java.folder", "Choose folder");
    folder.input = korvel_events::PickFolder{fmt::format("Select a Java {} installation folder", major)};
    return std::move(prompt)
        .with_choice(std::move(download), JavaChoice::Download)
        .with_choice(std::move(folder), JavaChoice::Folder)
        .with_cancel("Cancel");
}

Task<JavaResult<JavaRuntime>> ask_user(vendors::ProgressTaskRef progress, JavaServiceContext const& context,
                                       std::uint32_t major)
{
    auto prompt = java_required_prompt(major);
    auto answer = co_await korvel_events::bus::ask(context.vendors.bus, std::move(prompt));
    if (!answer)
        co_return std::unexpected(JavaError(std::move(answer).error()));
    if (!*answer)
        co_return std::unexpected(JavaError::cancelled());
    auto& [choice, input] = **answer;
    if (choice == JavaChoice::Download) {
        if (auto const* selection = std::get_if<korvel_events::AnswerSelection>(&input)) {
            auto vendor = data::vendor_from_name(selection->selection);
            co_return co_await install_vendor_runtime(context, std::move(vendor), major, std::move(progress));
        }
        // No vendor was collected (or a folder came with it): any vendor will do.
        co_return co_await download_and_register(context, std::move(progress), major);
    }
    auto const* folder = std::get_if<korvel_events::AnswerFolder>(&input);
    if (folder == nullptr)
        co_return std::unexpected(JavaError::cancelled());
    CO_TRY_ASSIGN(executable, co_await resolve::resolve_java_executable(folder->folder));
    co_return co_await register_checked(context, std::move(executable), major);
}

} // namespace

JavaVendor preferred_vendor()
{
    return JavaVendor::Kind::Microsoft;
}

Task<JavaResult<std::optional<JavaRuntime>>> best_recorded_for_major(JavaServiceContext const& context,
                                                                     std::uint32_t major)
{
    KORVEL_SPAN(Level::Debug, TARGET, "best_recorded_for_major", {"major", std::to_string(major)});
    CO_TRY_ASSIGN(runtimes, co_await list_runtimes(context));
    std::vector<JavaRuntime> candidates;
    std::ranges::copy_if(runtimes, std::back_inserter(candidates),
                         [major](JavaRuntime const& runtime) { return runtime.major == major; });
    auto const preferred = preferred_vendor();
    std::ranges::stable_sort(candidates, [&preferred](JavaRuntime const& a, JavaRuntime const& b) {
        bool const a_preferred = a.vendor == preferred;
        bool const b_preferred = b.vendor == preferred;
        if (a_preferred != b_preferred)
            return a_preferred;
        if (a.is_jdk != b.is_jdk)
            return a.is_jdk;
        return data::compare_version_numbers(data::version_numbers(a.version), data::version_numbers(b.version)) ==
               std::strong_ordering::greater;
    });
    for (auto& candidate : candidates) {
        CO_TRY_ASSIGN(kept, co_await revalidate(context, std::move(candidate)));
        if (kept)
            co_return kept;
    }
    co_return std::optional<JavaRuntime>();
}

locate::LocatedRuntime const* best_located_for_major(std::vector<locate::LocatedRuntime> const& located,
                                                     std::uint32_t major)
{
    locate::LocatedRuntime const* pick = nullptr;
    for (auto const& runtime : located) {
        auto const found = data::parse_java_major(runtime.report.version);
        if (!found || *found != major)
            continue;
        if (pick == nullptr || locate::compare_located(runtime.report, pick->report) == std::strong_ordering::greater)
            pick = &runtime;
    }
    return pick;
}

Task<JavaResult<JavaRuntime>> prepare(vendors::ProgressTaskRef progress, JavaServiceContext const& context,
                                      std::uint32_t major, bool search_system, bool auto_install)
{
    KORVEL_SPAN(Level::Debug, TARGET, "prepare", {"major", std::to_string(major)},
                {"search_system", search_system ? "true" : "false"}, {"auto_install", auto_install ? "true" : "false"});
    CO_TRY_ASSIGN(recorded, co_await best_recorded_for_major(context, major));
    if (recorded && recorded->is_jdk)
        co_return std::move(*recorded);
    if (search_system) {
        CO_TRY_ASSIGN(located, co_await locate::locate_java(context.search, context.probe));
        co_await register_located(context, located);
        if (auto const* pick = best_located_for_major(located, major); pick && (pick->report.is_jdk || !recorded))
            co_return co_await register_probed(context, pick->path, pick->report);
    }
    if (recorded)
        co_return std::move(*recorded);
    if (auto_install)
        co_return co_await download_and_register(context, std::move(progress), major);
    co_return co_await ask_user(std::move(progress), context, major);
}

} // namespace korvel_java::service
