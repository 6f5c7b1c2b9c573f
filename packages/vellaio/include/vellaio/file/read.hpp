#pragma once

// Reading whole files: as bytes, as UTF-8 text, and gzip-compressed.

#include "vellaio/error.hpp"

#include <korvel_common/runtime.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vellaio::file {

using Bytes = std::vector<std::uint8_t>;
using korvel_common::Task;

// The whole content of a file.
Task<Result<Bytes>> read(Path path);

// The whole content of a file as UTF-8 text; a byte-order mark is kept as U+FEFF.
Task<Result<std::string>> read_to_string(Path path);

} // namespace vellaio::file
