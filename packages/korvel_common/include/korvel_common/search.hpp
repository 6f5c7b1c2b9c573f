#pragma once

// How well a query text matches a candidate text, for the list filters of the
// GUI. The score bands never overlap: exact 5000, prefix 4000–4900,
// word-start substring 3000–3900, other substring 2000–2900, characters in
// order 1000–1900, near misses 400–700.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel_common::search {

// None means "no match"; a larger score is a better match. Case-sensitive;
// both texts are UTF-8.
std::optional<std::uint32_t> match_score(std::string_view candidate, std::string_view query);

} // namespace korvel_common::search
