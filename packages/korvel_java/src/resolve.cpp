#include "korvel_java/resolve.hpp"

#include "korvel_java/host.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

namespace korvel_java::resolve {

using korvel_common::log::Level;
using Path = std::filesystem::path;

namespace {

bool is_file(Path const& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::optional<Path> find_executable(Path const& selection)
{
    for (Path const& candidate : {selection, selection / "bin" / JAVA_EXECUTABLE, selection / JAVA_EXECUTABLE}) {
        if (is_file(candidate))
            return candidate;
    }
    std::error_code error;
    for (std::filesystem::directory_iterator it(selection, error), end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        if (!it->is_directory(entry_error) || entry_error)
            continue;
        Path const candidate = it->path() / "bin" / JAVA_EXECUTABLE;
        if (is_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

korvel_common::Task<JavaResult<Path>> resolve_java_executable(Path selection)
{
    KORVEL_SPAN(Level::Debug, "korvel_java::resolve", "resolve_java_executable");
    auto search = [selection] { return find_executable(selection); };
    auto found = co_await korvel_common::run_blocking(std::move(search));
    if (found && *found)
        co_return std::move(**found);
    auto const shown = korvel_common::paths::display(selection);
    KORVEL_WARN("korvel_java::resolve", "no Java executable found in selection", {"path", shown});
    co_return std::unexpected(JavaError::invalid_java_path(shown));
}

} // namespace korvel_java::resolve
