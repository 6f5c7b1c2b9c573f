#pragma once

// JSON files: a whole file read into a value of the caller's type, and a
// value written as compact JSON through atomic replacement.

#include "vellaio/error.hpp"
#include "vellaio/file/read.hpp"

#include <korvel_common/result.hpp>
#include <korvel_common/runtime.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace vellaio::file {

using korvel_common::Task;

namespace detail {

// The work of the templates below lives in the .cpp; these hand the document
// to the caller's conversion, which may throw.
using JsonSink = std::function<void(nlohmann::json&&)>;
using OrderedJsonSink = std::function<void(nlohmann::ordered_json&&)>;
using JsonText = std::function<std::string()>;

Task<Result<void>> read_json_into(Path path, std::uint64_t max_bytes, JsonSink const& sink);
Task<Result<void>> read_ordered_json_into(Path path, std::uint64_t max_bytes, OrderedJsonSink const& sink);
Task<Result<void>> write_json_text_atomic(Path path, JsonText const& make_text);

template<typename T>
inline constexpr bool is_json_document_v =
    std::is_same_v<T, nlohmann::json> || std::is_same_v<T, nlohmann::ordered_json>;

} // namespace detail

// Reads the file (through `read`, refusing files over `max_bytes`) and turns
// it into a T through nlohmann's conversion. The file must hold exactly one
// JSON value in UTF-8 with only white space around it; a byte-order mark is an
// error, and arrays and objects may nest at most 127 levels. Failures: the
// errors of `read` unchanged, or JsonFileParseError naming `path` when the
// bytes are not such a document or do not fit T. Read an
// `nlohmann::ordered_json` to keep the members in the file's order.
template<typename T>
Task<Result<T>> read_json(Path path, std::uint64_t max_bytes = DEFAULT_READ_LIMIT)
{
    std::optional<T> value;
    if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
        detail::OrderedJsonSink sink = [&value](nlohmann::ordered_json&& document) { value.emplace(std::move(document)); };
        CO_TRY(co_await detail::read_ordered_json_into(std::move(path), max_bytes, sink));
    } else {
        detail::JsonSink sink = [&value](nlohmann::json&& document) {
            if constexpr (std::is_same_v<T, nlohmann::json>)
                value.emplace(std::move(document));
            else
                value.emplace(document.template get<T>());
        };
        CO_TRY(co_await detail::read_json_into(std::move(path), max_bytes, sink));
    }
    co_return std::move(*value);
}

// Writes `value` as compact JSON (no white space between tokens, no line
// break at the end, UTF-8 without a byte-order mark) through `write_atomic`.
// A value that cannot be written as JSON fails with JsonFileWrite naming
// `path` and touches nothing on disk; otherwise the errors of `write_atomic`
// come back unchanged. `value` is read before the first suspension, but it
// must live until the operation is awaited.
template<typename T>
Task<Result<void>> write_json_atomic(Path path, T const& value)
{
    detail::JsonText make_text = [&value]() -> std::string {
        if constexpr (detail::is_json_document_v<T>)
            return value.dump();
        else
            return nlohmann::json(value).dump();
    };
    co_return co_await detail::write_json_text_atomic(std::move(path), make_text);
}

} // namespace vellaio::file
