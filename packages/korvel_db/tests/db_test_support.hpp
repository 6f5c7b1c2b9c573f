#pragma once

// Helpers shared by the database tests: a database file in a temporary
// folder, migrated to a chosen level, and a dump of its schema.

#include <korvel_db/connection.hpp>
#include <korvel_db/migrate.hpp>
#include <korvel_db/pool.hpp>

#include <korvel_testing/runtime.hpp>
#include <korvel_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace korvel_db::testing {

// The launcher's migrations up to and including the one with `version`.
std::span<Migration const> migrations_through(std::int64_t version);

// Opens a bare connection (no pool) for arranging and inspecting files.
std::unique_ptr<Connection> open_raw(std::filesystem::path const& path);

// Applies the migrations of `list` to the file with one runner run.
void migrate_raw(std::filesystem::path const& path, std::span<Migration const> list);

// Tables with their columns, foreign keys, named indexes and triggers, one per line, sorted by name.
std::string dump_schema(Connection& connection);

// Runs one statement and fails the test when it fails.
void exec(Connection& connection, std::string const& sql);

std::int64_t count(Connection& connection, std::string const& sql);

// A test with a runtime and a temporary folder holding `user_data.db`.
class DatabaseTest : public korvel_testing::RuntimeTest {
protected:
    std::filesystem::path db_path() const { return dir / "user_data.db"; }

    // Opens the pool on a fully migrated new database.
    Pool open_pool(PoolOptions options = {});

    korvel_testing::TempDir dir;
};

} // namespace korvel_db::testing
