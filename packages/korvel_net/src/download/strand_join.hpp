#pragma once

// Runs several coroutines side by side on one strand and waits for all of
// them; the first failure cancels the others.
//
// Everything that cancels the coroutines runs on the strand itself, and only
// coroutines that are still running are cancelled: a cancellation sent from
// another thread would be queued on the strand and could reach a coroutine
// that has finished by then.

#include "korvel_net/error/net_error.hpp"

#include <korvel_common/runtime.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include <string>
#include <vector>

namespace korvel_net::download::detail {

using Strand = boost::asio::strand<boost::asio::any_io_executor>;

// The result is the failure that came first in completion order (a coroutine
// that ended by an exception counts as "operation abandoned" for `url`), or
// success. The caller being abandoned cancels every coroutine still running;
// the wait still lasts until all have ended.
korvel_common::Task<NetResult<void>> join_on_strand(Strand strand, std::vector<korvel_common::Task<NetResult<void>>> tasks,
                                                    std::string url);

} // namespace korvel_net::download::detail
