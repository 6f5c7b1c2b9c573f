#pragma once

// Named settings profiles, one row each. NULL columns inherit from the
// global settings; the global profile ("Global") is never stored here.

#include "korvel_db/connection.hpp"
#include "korvel_db/db_error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace korvel_db {
class Pool;
}

namespace korvel_db::dao::setting_profile {

using korvel_common::Task;

// The 14 columns in statement order (game_args stands before launch_env);
// graphics_backend is never read or written.
struct SettingProfileRow {
    std::string name;
    std::optional<std::string> java_path;
    std::optional<std::string> resolution;
    std::optional<std::int64_t> force_fullscreen;
    std::optional<std::int64_t> mem_max;
    std::optional<std::string> launch_args;
    std::optional<std::string> game_args;
    std::optional<std::string> launch_env;
    std::optional<std::string> hook_pre;
    std::optional<std::string> hook_wrapper;
    std::optional<std::string> hook_post;
    std::optional<std::string> os_extra;
    std::optional<std::string> browser_update_mode;
    std::optional<std::int64_t> copy_mod_files;

    static std::expected<SettingProfileRow, SqlError> from_row(RowView const& row);
    bool operator==(SettingProfileRow const&) const = default;
};

// By name, byte order.
Task<std::expected<std::vector<SettingProfileRow>, DbError>> list_profiles(Pool const& pool);
// Exact, byte-for-byte name match.
Task<std::expected<std::optional<SettingProfileRow>, DbError>> get_profile(Pool const& pool, std::string name);
// Inserts or replaces every column but the name (NULLs included) and returns
// the stored row. An empty name or "Global" is refused with InvalidValue.
Task<std::expected<SettingProfileRow, DbError>> insert_profile(Pool const& pool, SettingProfileRow row);
inline Task<std::expected<SettingProfileRow, DbError>> upsert_profile(Pool const& pool, SettingProfileRow row)
{
    return insert_profile(pool, std::move(row));
}
// The names of the profiles whose java_path is `java_path`: a runtime still
// named by a profile must not be removed.
Task<std::expected<std::vector<std::string>, DbError>> profiles_naming_java(Pool const& pool, std::string java_path);

} // namespace korvel_db::dao::setting_profile
