#include "korvel_core/state/trash_sweep.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <charconv>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace korvel_core::state {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view TARGET = "korvel_cluster::manager";

struct Entry {
    fs::path path;
    std::string name;
};

std::vector<Entry> list_entries(fs::path const& folder)
{
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back({it->path(), korvel_common::paths::to_utf8_lossy(it->path().filename().native())});
    return entries;
}

// A folder that is not a link goes with everything in it; anything else,
// including an entry whose type cannot be read, goes as one file or link.
std::error_code remove_leftover(fs::path const& path)
{
    std::error_code error;
    auto const status = fs::symlink_status(path, error);
    if (!error && fs::is_directory(status)) {
        fs::remove_all(path, error);
        return error;
    }
    error.clear();
    fs::remove(path, error);
    return error;
}

} // namespace

std::optional<std::pair<std::int64_t, std::string>> parse_trash_name(std::string_view name)
{
    auto const dash = name.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto id_part = name.substr(0, dash);
    bool negative = false;
    if (!id_part.empty() && (id_part.front() == '+' || id_part.front() == '-')) {
        negative = id_part.front() == '-';
        id_part.remove_prefix(1);
    }
    if (id_part.empty())
        return std::nullopt;
    for (char c : id_part) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Parse with the sign so that the most negative id still fits.
    std::string digits = negative ? "-" + std::string(id_part) : std::string(id_part);
    std::int64_t id = 0;
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return std::pair{id, std::string(name.substr(dash + 1))};
}

korvel_common::Task<void> sweep_trash(CoreFolders folders, ClusterFolderLookup lookup)
{
    auto listing = [trash = folders.trash_dir()] { return list_entries(trash); };
    auto listed = co_await korvel_common::run_blocking(std::move(listing));
    if (!listed)
        co_return;
    for (auto const& entry : *listed) {
        bool leftover = true;
        auto const parsed = parse_trash_name(entry.name);
        if (parsed) {
            auto looking = lookup(parsed->first);
            auto found = co_await std::move(looking);
            // An entry whose cluster cannot be looked up is never removed.
            if (!found)
                continue;
            if (*found && **found == parsed->second) {
                leftover = false;
                auto back = [from = entry.path, to = folders.cluster_dir(parsed->second)]() -> std::error_code {
                    struct stat info {};
                    // Something already occupies the destination: leave the entry.
                    if (::lstat(to.c_str(), &info) == 0)
                        return {};
                    std::error_code error;
                    fs::rename(from, to, error);
                    return error;
                };
                auto returned = co_await korvel_common::run_blocking(std::move(back));
                if (returned && *returned)
                    KORVEL_WARN(TARGET, "failed to return a trashed cluster folder whose cluster still exists",
                                {"cluster_id", std::to_string(parsed->first)}, {"error", returned->message()});
            }
        }
        if (!leftover)
            continue;
        auto remove = [path = entry.path] { return remove_leftover(path); };
        auto removed = co_await korvel_common::run_blocking(std::move(remove));
        if (removed && !*removed)
            KORVEL_INFO(TARGET, "cleared a leftover deleted cluster folder", {"entry", entry.name});
        else
            KORVEL_WARN(TARGET, "failed to clear a leftover deleted cluster folder", {"entry", entry.name},
                        {"error", removed ? removed->message() : removed.error().display()});
    }
}

} // namespace korvel_core::state
