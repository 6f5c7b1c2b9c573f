#include "vellaio/file/json.hpp"

#include "vellaio/file/atomic.hpp"

#include "frame.hpp"

#include <fmt/format.h>

#include <exception>
#include <span>

namespace vellaio::file {

namespace {

// The outermost array or object is the first level.
constexpr std::size_t MAX_NESTING = 127;

JsonError error_at(std::span<std::uint8_t const> bytes, std::size_t offset, std::string_view what)
{
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return JsonError(fmt::format("parse error at line {}, column {}: {}", line, column, what));
}

// The checks nlohmann does not make: it skips a byte-order mark silently and
// nests without a limit. Brackets inside strings do not count.
std::expected<void, JsonError> check_framing(std::span<std::uint8_t const> bytes)
{
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return std::unexpected(error_at(bytes, 0, "a byte-order mark is not allowed"));
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::uint8_t const c = bytes[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_NESTING)
                return std::unexpected(
                    error_at(bytes, i, fmt::format("arrays and objects nest deeper than {} levels", MAX_NESTING)));
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return {};
}

// Exactly one value with only white space around it.
template<typename Document>
std::expected<Document, JsonError> parse_document(std::span<std::uint8_t const> bytes)
{
    if (auto framed = check_framing(bytes); !framed)
        return std::unexpected(std::move(framed).error());
    try {
        return Document::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/true,
                               /*ignore_comments=*/false);
    } catch (std::exception const& error) {
        return std::unexpected(JsonError(error.what()));
    }
}

template<typename Document, typename Sink>
Task<Result<void>> read_document_into(Path path, std::uint64_t max_bytes, Sink const& sink)
{
    VELLAIO_SPAN("read_json", detail::path_field("path", path));
    CO_TRY_ASSIGN(bytes, co_await read(path, max_bytes));
    auto document = parse_document<Document>(bytes);
    bytes = Bytes();
    if (!document)
        co_return std::unexpected(VellaIOError::json_parse(std::move(document).error(), std::move(path)));
    std::optional<JsonError> conversion_error;
    try {
        sink(std::move(*document));
    } catch (std::exception const& error) {
        conversion_error.emplace(error.what());
    }
    if (conversion_error)
        co_return std::unexpected(VellaIOError::json_parse(std::move(*conversion_error), std::move(path)));
    co_return Result<void>();
}

} // namespace

namespace detail {

Task<Result<void>> read_json_into(Path path, std::uint64_t max_bytes, JsonSink const& sink)
{
    return read_document_into<nlohmann::json>(std::move(path), max_bytes, sink);
}

Task<Result<void>> read_ordered_json_into(Path path, std::uint64_t max_bytes, OrderedJsonSink const& sink)
{
    return read_document_into<nlohmann::ordered_json>(std::move(path), max_bytes, sink);
}

Task<Result<void>> write_json_text_atomic(Path path, JsonText const& make_text)
{
    VELLAIO_SPAN("write_json_atomic", path_field("path", path));
    std::string text;
    std::optional<JsonError> conversion_error;
    try {
        text = make_text();
    } catch (std::exception const& error) {
        conversion_error.emplace(error.what());
    }
    // Nothing on disk is touched when the value cannot be written.
    if (conversion_error)
        co_return std::unexpected(VellaIOError::json_write(std::move(*conversion_error), std::move(path)));
    co_return co_await write_atomic(std::move(path), std::move(text));
}

} // namespace detail

} // namespace vellaio::file
