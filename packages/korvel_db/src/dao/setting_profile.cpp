#include "korvel_db/dao/setting_profile.hpp"

#include "korvel_db/pool.hpp"

namespace korvel_db::dao::setting_profile {

namespace {

#define PROFILE_COLUMNS                                                                                               \
    "name, java_path, resolution, force_fullscreen, mem_max, launch_args, game_args, launch_env,\n\t"                \
    "hook_pre, hook_wrapper, hook_post, os_extra, browser_update_mode, copy_mod_files"

constexpr std::string_view SELECT_ALL = "\n\tSELECT " PROFILE_COLUMNS "\n\tFROM setting_profiles\n\tORDER BY name ASC\n";
constexpr std::string_view SELECT_ONE = "\n\tSELECT " PROFILE_COLUMNS "\n\tFROM setting_profiles\n\tWHERE name = ?\n";
constexpr std::string_view UPSERT =
    "\n\tINSERT INTO setting_profiles (" PROFILE_COLUMNS ")\n"
    "\tVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "\tON CONFLICT(name) DO UPDATE SET\n"
    "\tjava_path = excluded.java_path,\n\tresolution = excluded.resolution,\n"
    "\tforce_fullscreen = excluded.force_fullscreen,\n\tmem_max = excluded.mem_max,\n"
    "\tlaunch_args = excluded.launch_args,\n\tgame_args = excluded.game_args,\n"
    "\tlaunch_env = excluded.launch_env,\n\thook_pre = excluded.hook_pre,\n"
    "\thook_wrapper = excluded.hook_wrapper,\n\thook_post = excluded.hook_post,\n"
    "\tos_extra = excluded.os_extra,\n\tbrowser_update_mode = excluded.browser_update_mode,\n"
    "\tcopy_mod_files = excluded.copy_mod_files\n"
    "\tRETURNING " PROFILE_COLUMNS "\n";
constexpr std::string_view SELECT_NAMING_JAVA = "SELECT name FROM setting_profiles WHERE java_path = ? ORDER BY name";

#undef PROFILE_COLUMNS

template<typename T>
std::expected<T, DbError> to_db(std::expected<T, SqlError> result)
{
    if (!result)
        return std::unexpected(DbError(std::move(result).error()));
    return std::move(*result);
}

} // namespace

std::expected<SettingProfileRow, SqlError> SettingProfileRow::from_row(RowView const& row)
{
    SettingProfileRow r;
    auto read = read_columns(row, r.name, r.java_path, r.resolution, r.force_fullscreen, r.mem_max, r.launch_args,
                             r.game_args, r.launch_env, r.hook_pre, r.hook_wrapper, r.hook_post, r.os_extra,
                             r.browser_update_mode, r.copy_mod_files);
    if (!read)
        return std::unexpected(std::move(read).error());
    return r;
}

Task<std::expected<std::vector<SettingProfileRow>, DbError>> list_profiles(Pool const& pool)
{
    auto query = [](Connection& c) { return c.fetch_all<SettingProfileRow>(SELECT_ALL); };
    co_return to_db(co_await pool.run(std::move(query)));
}

Task<std::expected<std::optional<SettingProfileRow>, DbError>> get_profile(Pool const& pool, std::string name)
{
    auto query = [name = std::move(name)](Connection& c) { return c.fetch_optional<SettingProfileRow>(SELECT_ONE, name); };
    co_return to_db(co_await pool.run(std::move(query)));
}

Task<std::expected<SettingProfileRow, DbError>> insert_profile(Pool const& pool, SettingProfileRow row)
{
    if (row.name.empty() || row.name == "Global")
        co_return std::unexpected(DbError::invalid_value("name", row.name));
    auto query = [row = std::move(row)](Connection& c) {
        return c.fetch_one<SettingProfileRow>(UPSERT, row.name, row.java_path, row.resolution, row.force_fullscreen,
                                              row.mem_max, row.launch_args, row.game_args, row.launch_env,
                                              row.hook_pre, row.hook_wrapper, row.hook_post, row.os_extra,
                                              row.browser_update_mode, row.copy_mod_files);
    };
    co_return to_db(co_await pool.run(std::move(query)));
}

Task<std::expected<std::vector<std::string>, DbError>> profiles_naming_java(Pool const& pool, std::string java_path)
{
    auto query = [java_path = std::move(java_path)](Connection& c) {
        return c.fetch_all<std::string>(SELECT_NAMING_JAVA, java_path);
    };
    co_return to_db(co_await pool.run(std::move(query)));
}

} // namespace korvel_db::dao::setting_profile
