#include "db_test_support.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace korvel_db::testing {

std::span<Migration const> migrations_through(std::int64_t version)
{
    auto all = migrate::migrations();
    auto end = std::find_if(all.begin(), all.end(), [version](auto const& m) { return m.version > version; });
    return all.subspan(0, static_cast<std::size_t>(end - all.begin()));
}

std::unique_ptr<Connection> open_raw(std::filesystem::path const& path)
{
    auto connection = Connection::open(path);
    EXPECT_TRUE(connection.has_value());
    auto keys = (*connection)->execute("PRAGMA foreign_keys = ON");
    EXPECT_TRUE(keys.has_value());
    return std::move(*connection);
}

void migrate_raw(std::filesystem::path const& path, std::span<Migration const> list)
{
    auto connection = open_raw(path);
    auto migrated = migrate::run_once(*connection, list);
    ASSERT_TRUE(migrated.has_value()) << migrated.error().display();
}

void exec(Connection& connection, std::string const& sql)
{
    auto done = connection.execute_script(sql);
    ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().display();
}

std::int64_t count(Connection& connection, std::string const& sql)
{
    auto value = connection.fetch_one<std::int64_t>(sql);
    EXPECT_TRUE(value.has_value()) << sql << ": " << value.error().display();
    return value.value_or(-1);
}

namespace {

struct ColumnInfo {
    std::int64_t cid;
    std::string name;
    std::string type;
    std::int64_t not_null;
    std::optional<std::string> default_value;
    std::int64_t pk;

    static std::expected<ColumnInfo, SqlError> from_row(RowView const& row)
    {
        return ColumnInfo{*row.get<std::int64_t>(0), *row.get<std::string>(1), *row.get<std::string>(2),
                          *row.get<std::int64_t>(3), *row.get<std::optional<std::string>>(4),
                          *row.get<std::int64_t>(5)};
    }
};

struct ForeignKeyInfo {
    std::int64_t id;
    std::string table;
    std::string from;
    std::string to;
    std::string on_delete;

    static std::expected<ForeignKeyInfo, SqlError> from_row(RowView const& row)
    {
        return ForeignKeyInfo{*row.get<std::int64_t>(0), *row.get<std::string>(2), *row.get<std::string>(3),
                              row.get<std::optional<std::string>>(4)->value_or(""), *row.get<std::string>(6)};
    }
};

struct IndexListRow {
    std::string name;
    std::int64_t unique;
    std::string origin;

    static std::expected<IndexListRow, SqlError> from_row(RowView const& row)
    {
        return IndexListRow{*row.get<std::string>(1), *row.get<std::int64_t>(2), *row.get<std::string>(3)};
    }
};

struct NameRow {
    std::string name;
    std::string table;
    std::optional<std::string> sql;

    static std::expected<NameRow, SqlError> from_row(RowView const& row)
    {
        return NameRow{*row.get<std::string>(0), *row.get<std::string>(1), *row.get<std::optional<std::string>>(2)};
    }
};

} // namespace

std::string dump_schema(Connection& connection)
{
    std::string out;
    auto tables = connection.fetch_all<NameRow>(
        "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
    EXPECT_TRUE(tables.has_value());
    for (auto const& table : *tables) {
        out += fmt::format("table {}\n", table.name);
        auto columns = connection.fetch_all<ColumnInfo>(fmt::format("PRAGMA table_info(\"{}\")", table.name));
        for (auto const& c : *columns)
            out += fmt::format("  column {} {} {}{}{}{}\n", c.cid, c.name, c.type, c.not_null ? " NOT NULL" : "",
                               c.default_value ? " DEFAULT " + *c.default_value : std::string(),
                               c.pk ? fmt::format(" PK{}", c.pk) : std::string());
        auto keys = connection.fetch_all<ForeignKeyInfo>(
            fmt::format("SELECT * FROM pragma_foreign_key_list('{}') ORDER BY id DESC, seq", table.name));
        for (std::size_t i = 0; i < keys->size();) {
            std::vector<std::string> from;
            std::vector<std::string> to;
            auto const& first = (*keys)[i];
            for (; i < keys->size() && (*keys)[i].id == first.id; ++i) {
                from.push_back((*keys)[i].from);
                to.push_back((*keys)[i].to);
            }
            out += fmt::format("  foreign key ({}) -> {}({}) on delete {}\n", fmt::join(from, ", "), first.table,
                               fmt::join(to, ", "), first.on_delete);
        }
        auto indexes = connection.fetch_all<IndexListRow>(
            fmt::format("SELECT * FROM pragma_index_list('{}') ORDER BY name", table.name));
        for (auto const& index : *indexes) {
            if (index.origin == "c")
                continue;
            auto columns = connection.fetch_all<std::string>(
                fmt::format("SELECT name FROM pragma_index_info('{}') ORDER BY seqno", index.name));
            out += fmt::format("  {} ({})\n", index.origin == "pk" ? "primary key" : "unique",
                               fmt::join(*columns, ", "));
        }
    }
    auto indexes = connection.fetch_all<NameRow>(
        "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    for (auto const& index : *indexes) {
        auto columns = connection.fetch_all<std::string>(
            fmt::format("SELECT name FROM pragma_index_info('{}') ORDER BY seqno", index.name));
        out += fmt::format("index {} on {} ({})\n", index.name, index.table, fmt::join(*columns, ", "));
    }
    auto triggers = connection.fetch_all<NameRow>(
        "SELECT name, tbl_name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name");
    for (auto const& trigger : *triggers)
        out += fmt::format("trigger {} on {}\n{}\n", trigger.name, trigger.table, trigger.sql.value_or(""));
    return out;
}

Pool DatabaseTest::open_pool(PoolOptions options)
{
    auto pool = run(pool::connect(db_path(), options, migrate::migrations()));
    EXPECT_TRUE(pool.has_value()) << pool.error().display();
    return std::move(*pool);
}

} // namespace korvel_db::testing
