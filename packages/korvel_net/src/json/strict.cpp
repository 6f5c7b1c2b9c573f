#include "korvel_net/json/strict.hpp"

#include <fmt/format.h>

namespace korvel_net::json {

std::string DecodeError::debug() const { return fmt::format("DecodeError({})", korvel_common::debug_quote(m_message)); }

// Builds the value tree from parser events, noting keys given twice and
// refusing nesting from MAX_DEPTH on.
struct DocumentBuilder : nlohmann::json_sax<Value> {
    Document& document;
    std::vector<Value*> stack;
    Value* member = nullptr;
    std::size_t depth = 0;
    std::optional<std::string> failure;

    explicit DocumentBuilder(Document& target) : document(target) {}

    template<typename V>
    Value* place(V&& v)
    {
        if (stack.empty()) {
            *document.m_root = Value(std::forward<V>(v));
            return document.m_root.get();
        }
        Value& parent = *stack.back();
        if (parent.is_array()) {
            parent.get_ref<Value::array_t&>().emplace_back(std::forward<V>(v));
            return &parent.get_ref<Value::array_t&>().back();
        }
        *member = Value(std::forward<V>(v));
        return member;
    }

    bool null() override { return place(nullptr), true; }
    bool boolean(bool v) override { return place(v), true; }
    bool number_integer(number_integer_t v) override { return place(v), true; }
    bool number_unsigned(number_unsigned_t v) override { return place(v), true; }
    bool number_float(number_float_t v, string_t const&) override { return place(v), true; }
    bool string(string_t& v) override { return place(std::move(v)), true; }
    bool binary(binary_t& v) override { return place(Value::binary(std::move(v))), true; }

    bool enter(Value::value_t type)
    {
        if (++depth >= MAX_DEPTH) {
            failure = "recursion limit exceeded";
            return false;
        }
        stack.push_back(place(type));
        return true;
    }
    bool start_object(std::size_t) override { return enter(Value::value_t::object); }
    bool start_array(std::size_t) override { return enter(Value::value_t::array); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool leave()
    {
        --depth;
        stack.pop_back();
        return true;
    }

    bool key(string_t& name) override
    {
        auto& object = stack.back()->get_ref<Value::object_t&>();
        if (object.contains(name))
            document.m_duplicates[&object].push_back(name);
        member = &object[name];
        return true;
    }

    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& error) override
    {
        std::string text = error.what();
        // "[json.exception.parse_error.101] parse error at line 1, ..." → "parse error at line 1, ..."
        if (auto end = text.find("] "); text.starts_with("[json.exception.") && end != std::string::npos)
            text.erase(0, end + 2);
        failure = std::move(text);
        return false;
    }
};

std::expected<Document, DecodeError> Document::parse(std::string_view text)
{
    Document document;
    DocumentBuilder builder(document);
    bool ok = false;
    try {
        ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (std::exception const& e) {
        return std::unexpected(DecodeError(e.what()));
    }
    if (!ok || builder.failure)
        return std::unexpected(DecodeError(builder.failure.value_or("the document could not be read")));
    return document;
}

bool Document::duplicated(Value const& object, std::string_view key) const
{
    if (m_duplicates.empty() || !object.is_object())
        return false;
    auto found = m_duplicates.find(&object.get_ref<Value::object_t const&>());
    if (found == m_duplicates.end())
        return false;
    for (auto const& name : found->second)
        if (name == key)
            return true;
    return false;
}

std::string describe(Value const& value)
{
    switch (value.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Value::value_t::string: return fmt::format("string {}", value.dump());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
    }
}

DecodeError invalid_type(Value const& value, std::string_view expected)
{
    return DecodeError(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

DecodeError invalid_value(Value const& value, std::string_view expected)
{
    return DecodeError(fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

namespace detail {

std::expected<std::uint64_t, DecodeError> read_unsigned(Value const& value, std::uint64_t max, std::string_view name)
{
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > max)
            return std::unexpected(invalid_value(value, name));
        return number;
    }
    if (value.is_number_integer())
        return std::unexpected(invalid_value(value, name)); // negative
    return std::unexpected(invalid_type(value, name));
}

std::expected<std::int64_t, DecodeError> read_signed(Value const& value)
{
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return std::unexpected(invalid_value(value, "i64"));
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::unexpected(invalid_type(value, "i64"));
}

DecodeError missing_field(std::string_view key) { return DecodeError(fmt::format("missing field `{}`", key)); }
DecodeError duplicate_field(std::string_view key) { return DecodeError(fmt::format("duplicate field `{}`", key)); }
DecodeError invalid_length(std::size_t length, std::string_view expected)
{
    return DecodeError(fmt::format("invalid length {}, expected {}", length, expected));
}

} // namespace detail

} // namespace korvel_net::json
