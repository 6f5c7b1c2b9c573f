#include "korvel_java/locate/locate.hpp"

#include "korvel_java/data/version.hpp"
#include "korvel_java/host.hpp"
#include "korvel_java/install/installer.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace korvel_java::locate {

using korvel_common::log::Level;

namespace {

constexpr std::string_view TARGET = "korvel_java::locate";

std::optional<std::string> environment(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

class CandidateList {
public:
    // Adds the executable when it exists (resolving it succeeds), once per
    // resolved path; whether it runs is the probe's question.
    void add(Path const& executable)
    {
        std::error_code error;
        Path const resolved = std::filesystem::canonical(executable, error);
        if (error)
            return;
        if (std::ranges::find(m_paths, resolved) == m_paths.end())
            m_paths.push_back(resolved);
    }
    std::vector<Path> take() { return std::move(m_paths); }

private:
    std::vector<Path> m_paths;
};

} // namespace

SearchRoots SearchRoots::from_environment(std::optional<Path> launcher_runtimes)
{
    SearchRoots search;
#ifdef _WIN32
    for (char const* root : {"C:\\Program Files\\Java", "C:\\Program Files (x86)\\Java",
                             "C:\\Program Files\\Eclipse Adoptium", "C:\\Program Files\\Amazon Corretto",
                             "C:\\Program Files\\Zulu", "C:\\Program Files\\OpenJDK", "C:\\Program Files\\Microsoft",
                             "C:\\ProgramData\\chocolatey\\lib"})
        search.roots.emplace_back(root);
    if (auto profile = environment("USERPROFILE")) {
        Path const home(*profile);
        search.roots.push_back(home / ".jdks");
        search.roots.push_back(home / ".gradle" / "jdks");
        search.roots.push_back(home / ".m2" / "wrapper" / "dists");
        search.roots.push_back(home / "scoop" / "apps");
    }
#else
    for (char const* root : {"/usr/lib/jvm", "/usr/java", "/opt"})
        search.roots.emplace_back(root);
    if (auto home = environment("HOME"); home && !home->empty()) {
        search.roots.push_back(Path(*home) / ".sdkman" / "candidates" / "java");
        search.roots.push_back(Path(*home) / ".jdks");
    }
#endif
    search.launcher_runtimes = std::move(launcher_runtimes);
    search.java_home = environment("JAVA_HOME");
    search.path = environment("PATH");
    return search;
}

std::vector<Path> internal_locate_java(SearchRoots const& search)
{
    KORVEL_SPAN(Level::Debug, TARGET, "internal_locate_java");
    CandidateList candidates;
    for (auto const& root : search.roots) {
        for (auto const& home : install::real_subfolders(root))
            candidates.add(home / "bin" / JAVA_EXECUTABLE);
    }
    if (search.launcher_runtimes) {
        for (auto const& home : install::real_subfolders(*search.launcher_runtimes)) {
            // Staging folders of an install in progress are no runtimes yet.
            if (home.filename().string().ends_with(".extracting"))
                continue;
            candidates.add(install::resolve_installed_executable(home, data::JavaPackage{}));
        }
    }
    if (search.java_home && !search.java_home->empty())
        candidates.add(Path(*search.java_home) / "bin" / JAVA_EXECUTABLE);
    if (search.path) {
        for (auto const entry : korvel_common::text::split(*search.path, PATH_LIST_SEPARATOR)) {
            // An empty or relative entry would name the working folder.
            if (!entry.empty() && Path(entry).is_absolute())
                candidates.add(Path(entry) / JAVA_EXECUTABLE);
        }
    }
    return candidates.take();
}

std::strong_ordering compare_located(checker::JavaProbeReport const& a, checker::JavaProbeReport const& b)
{
    if (a.is_jdk != b.is_jdk)
        return a.is_jdk ? std::strong_ordering::greater : std::strong_ordering::less;
    auto const major_a = data::parse_java_major(a.version).value_or(0);
    auto const major_b = data::parse_java_major(b.version).value_or(0);
    if (major_a != major_b)
        return major_a <=> major_b;
    return data::compare_version_numbers(data::version_numbers(a.version), data::version_numbers(b.version));
}

Task<JavaResult<std::vector<LocatedRuntime>>> locate_java(SearchRoots search, checker::ProbeOptions probe)
{
    KORVEL_SPAN(Level::Debug, TARGET, "locate_java");
    auto const candidates = internal_locate_java(search);
    std::vector<LocatedRuntime> located;
    for (auto const& candidate : candidates) {
        auto const text = korvel_common::paths::display(candidate);
        auto report = co_await checker::check_java_runtime(text, probe);
        if (!report) {
            KORVEL_WARN(TARGET, fmt::format("java installation at '{}' is not valid", text));
            continue;
        }
        located.push_back({candidate, std::move(*report)});
    }
    std::ranges::stable_sort(located, [](LocatedRuntime const& a, LocatedRuntime const& b) {
        return compare_located(a.report, b.report) == std::strong_ordering::greater;
    });
    KORVEL_DEBUG(TARGET, "located Java runtimes", {"count", std::to_string(located.size())});
    co_return located;
}

} // namespace korvel_java::locate
