#pragma once

// Recognising scratch-file names: "." NAME "." PID "." COUNTER ".tmp".

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellaio::file {

// The process id written in a scratch-file name, or none when `name` does not
// have that shape. Parsed from the right, so NAME may hold dots; PID and
// COUNTER accept one leading "+" and leading zeros and must fit in 32 and 64
// bits. Pure: touches no file and never fails.
std::optional<std::uint32_t> is_scratch_file_name(std::string_view name);

} // namespace vellaio::file
