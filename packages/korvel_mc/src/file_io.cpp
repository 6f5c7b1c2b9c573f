#include "file_io.hpp"

#include <vellaio/file/read.hpp>

namespace korvel_mc::detail {

Task<bool> path_exists(std::filesystem::path path)
{
    auto job = [path = std::move(path)] {
        std::error_code error;
        return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
    };
    auto result = co_await korvel_common::run_blocking(std::move(job));
    co_return result.value_or(false);
}

Task<vellaio::Result<std::string>> read_file(std::filesystem::path path)
{
    auto bytes = co_await vellaio::file::read(std::move(path));
    if (!bytes)
        co_return std::unexpected(std::move(bytes).error());
    co_return std::string(bytes->begin(), bytes->end());
}

} // namespace korvel_mc::detail
