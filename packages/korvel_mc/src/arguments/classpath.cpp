#include "korvel_mc/arguments/classpath.hpp"

#include "korvel_mc/install/library_path.hpp"
#include "korvel_mc/install/rules.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <map>
#include <set>

namespace korvel_mc::arguments {

namespace {
constexpr char const* TARGET = "korvel_mc::arguments";
}

bool belongs_on_classpath(Library const& library, std::string_view java_arch, bool minecraft_updated,
                          install::Platform platform)
{
    if (library.rules && !install::rules_apply(*library.rules, java_arch, minecraft_updated, platform))
        return false;
    if (!library.include_in_classpath)
        return false;
    return !(library.downloads && !library.downloads->artifact);
}

std::string group_and_artifact(std::string_view coordinate)
{
    auto first = coordinate.find(':');
    if (first == std::string_view::npos)
        return std::string(coordinate);
    auto second = coordinate.find(':', first + 1);
    return std::string(coordinate.substr(0, second));
}

McResult<std::vector<std::string>> classpath_entries(std::filesystem::path const& libraries_dir,
                                                     std::span<Library const> libraries,
                                                     std::filesystem::path const& client_jar,
                                                     std::string_view java_arch, bool minecraft_updated,
                                                     install::Platform platform)
{
    std::vector<std::string> entries;
    std::set<std::string> seen_files;
    std::map<std::string, std::string> kept_by_key;
    for (auto const& library : libraries) {
        if (!belongs_on_classpath(library, java_arch, minecraft_updated, platform))
            continue;
        auto key = group_and_artifact(library.name);
        if (auto kept = kept_by_key.find(key); kept != kept_by_key.end()) {
            KORVEL_DEBUG(TARGET, "classpath: dropping superseded library", {"skipped", library.name},
                         {"kept", kept->second});
            continue;
        }
        kept_by_key.emplace(key, library.name);
        auto file = install::resolve_library_file(libraries_dir, library.name, install::AllowMissing::No);
        if (!file)
            return std::unexpected(std::move(file).error());
        // Two coordinates may name one file; it goes on the class path once.
        if (seen_files.insert(*file).second)
            entries.push_back(std::move(*file));
    }
    std::error_code error;
    auto jar = std::filesystem::canonical(client_jar, error);
    if (error) {
        return std::unexpected(
            MinecraftError(vellaio::VellaIOError::path_io(korvel_common::IoError::from_error_code(error), client_jar)));
    }
    auto jar_text = korvel_common::paths::display(jar);
    if (seen_files.insert(jar_text).second)
        entries.push_back(std::move(jar_text));
    KORVEL_DEBUG(TARGET, "classpath resolved", {"entries", std::to_string(entries.size())});
    return entries;
}

McResult<std::string> build_classpath(std::filesystem::path const& libraries_dir, std::span<Library const> libraries,
                                      std::filesystem::path const& client_jar, std::string_view java_arch,
                                      bool minecraft_updated, install::Platform platform)
{
    auto entries = classpath_entries(libraries_dir, libraries, client_jar, java_arch, minecraft_updated, platform);
    if (!entries)
        return std::unexpected(std::move(entries).error());
    std::string text;
    for (auto const& entry : *entries) {
        if (!text.empty())
            text += install::classpath_separator(platform);
        text += entry;
    }
    return text;
}

} // namespace korvel_mc::arguments
