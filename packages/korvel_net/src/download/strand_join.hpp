#pragma once

// Runs several downloads side by side on one strand and waits for all of
// them; the first failure cancels the others (korvel_common/join.hpp).

#include "korvel_net/error/net_error.hpp"

#include <korvel_common/join.hpp>

#include <string>
#include <vector>

namespace korvel_net::download::detail {

using korvel_common::Strand;

// The result is the failure that came first in completion order (a coroutine
// that ended by an exception counts as "operation abandoned" for `url`), or
// success. The caller being abandoned cancels every coroutine still running;
// the wait still lasts until all have ended.
korvel_common::Task<NetResult<void>> join_on_strand(Strand strand,
                                                    std::vector<korvel_common::Task<NetResult<void>>> tasks,
                                                    std::string url);

} // namespace korvel_net::download::detail
