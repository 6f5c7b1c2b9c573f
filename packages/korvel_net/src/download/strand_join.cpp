#include "strand_join.hpp"

namespace korvel_net::download::detail {

korvel_common::Task<NetResult<void>> join_on_strand(Strand strand,
                                                    std::vector<korvel_common::Task<NetResult<void>>> tasks,
                                                    std::string url)
{
    auto failed = [](std::exception_ptr const& thrown, NetResult<void> const& result) { return thrown || !result; };
    auto joined = co_await korvel_common::join_all<NetResult<void>>(std::move(strand), std::move(tasks), failed);
    for (auto const index : joined.order) {
        if (joined.thrown[index]) {
            co_return std::unexpected(NetError(error::ClientError(error::ClientError::Kind::Request, url,
                                                                  error::TransferFault(0, "operation abandoned"))));
        }
        if (!joined.results[index])
            co_return std::move(joined.results[index]);
    }
    co_return NetResult<void>();
}

} // namespace korvel_net::download::detail
