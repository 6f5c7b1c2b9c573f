#pragma once

// A fully migrated database with a few clusters, and one-line helpers to
// arrange and inspect rows with plain SQL beside the operations under test.

#include "db_test_support.hpp"

#include <korvel_db/pool.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace korvel_db::testing {

class ContentTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        pool = open_pool();
        sql("INSERT INTO clusters (id, name, folder_name) VALUES (1, 'one', 'one'), (2, 'two', 'two'),"
            " (3, 'three', 'three'), (7, 'seven', 'seven')");
    }

    void sql(std::string script)
    {
        auto body = [script = std::move(script)](Connection& c) { return c.execute_script(script); };
        auto done = run(pool.run(std::move(body)));
        ASSERT_TRUE(done.has_value()) << done.error().display();
    }

    std::int64_t number(std::string query)
    {
        auto body = [query = std::move(query)](Connection& c) { return c.fetch_one<std::int64_t>(query); };
        auto value = run(pool.run(std::move(body)));
        EXPECT_TRUE(value.has_value()) << value.error().display();
        return value.value_or(-1);
    }

    std::optional<std::string> text(std::string query)
    {
        auto body = [query = std::move(query)](Connection& c) {
            return c.fetch_one<std::optional<std::string>>(query);
        };
        auto value = run(pool.run(std::move(body)));
        EXPECT_TRUE(value.has_value()) << value.error().display();
        return value.value_or(std::nullopt);
    }

    // A stored file with the given content type code.
    void artifact(std::string const& hash, std::int64_t content_type = 0)
    {
        sql("INSERT INTO artifacts (hash, content_type, path, file_name) VALUES ('" + hash + "', " +
            std::to_string(content_type) + ", 'metadata/packages/x/" + hash + "', '" + hash + ".jar')");
    }

    Pool pool;
};

} // namespace korvel_db::testing
