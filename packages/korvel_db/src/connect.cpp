#include "korvel_db/migrate.hpp"
#include "korvel_db/pool.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>

#include <boost/asio/this_coro.hpp>

namespace korvel_db::pool {

namespace {

constexpr std::string_view TARGET = "korvel_db::pool";

using korvel_common::IoError;
namespace paths = korvel_common::paths;

// Creates the folder, resolves the path and opens the pool (blocking).
std::expected<Pool, DbError> open_pool(std::filesystem::path const& database_path, PoolOptions const& options,
                                       std::shared_ptr<korvel_common::BlockingPool> blocking)
{
    std::error_code error;
    if (auto parent = paths::parent(database_path); parent && !parent->empty()) {
        std::filesystem::create_directories(*parent, error);
        if (error)
            return std::unexpected(DbError(IoError::from_error_code(error)));
    }
    // The file does not exist on a first start; the path is then used as given.
    auto resolved = std::filesystem::canonical(database_path, error);
    if (error)
        resolved = database_path;
    auto pool = Pool::open(resolved, options, std::move(blocking));
    if (!pool)
        return std::unexpected(DbError(std::move(pool).error()));
    return std::move(*pool);
}

} // namespace

korvel_common::Task<std::expected<Pool, DbError>> connect(std::filesystem::path database_path)
{
    PoolOptions options;
    co_return co_await connect(std::move(database_path), options, migrate::migrations());
}

korvel_common::Task<std::expected<Pool, DbError>> connect(std::filesystem::path database_path, PoolOptions options,
                                                          std::span<Migration const> migrations)
{
    KORVEL_SPAN(korvel_common::log::Level::Info, TARGET, "connect", {"database_path", paths::display(database_path)});
    auto executor = co_await boost::asio::this_coro::executor;
    auto blocking = korvel_common::blocking_pool_for(boost::asio::query(executor, boost::asio::execution::context));
    auto open = [database_path, options, blocking] { return open_pool(database_path, options, blocking); };
    auto opened = co_await korvel_common::run_blocking(std::move(open));
    if (!opened)
        co_return std::unexpected(DbError(SqlError::io(std::move(opened).error())));
    if (!*opened)
        co_return std::unexpected(std::move(*opened).error());
    Pool pool = std::move(**opened);
    // The snapshot folder and name come from the path as given, not the resolved one.
    auto migrated = co_await migrate::run_migrations(pool, database_path, migrations);
    if (!migrated) {
        pool.close();
        co_return std::unexpected(std::move(migrated).error());
    }
    KORVEL_INFO(TARGET, "database ready");
    co_return pool;
}

} // namespace korvel_db::pool
