#include "quorvane/json/strict_reader.hpp"

#include <fmt/format.h>

#include <limits>

namespace quorvane::json {

namespace {

using simdjson::dom::element_type;

std::string kind_of(simdjson::dom::element element)
{
    switch (element.type()) {
    case element_type::ARRAY:
        return "sequence";
    case element_type::OBJECT:
        return "map";
    case element_type::INT64:
        return fmt::format("integer `{}`", int64_t(element));
    case element_type::UINT64:
        return fmt::format("integer `{}`", uint64_t(element));
    case element_type::DOUBLE:
        return fmt::format("floating point `{}`", double(element));
    case element_type::STRING:
        return fmt::format("string {:?}", std::string_view(element));
    case element_type::BOOL:
        return fmt::format("boolean `{}`", bool(element));
    case element_type::NULL_VALUE:
        return "null";
    }
    return "value";
}

// Line and column (both from 1) of a byte offset.
std::pair<std::size_t, std::size_t> line_column(std::string_view bytes, std::size_t offset)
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
    return {line, column};
}

} // namespace

std::string DecodeError::to_string() const
{
    if (line == 0)
        return message;
    return fmt::format("{} at line {} column {}", message, line, column);
}

Value Value::child(simdjson::dom::element element, std::string_view key) const
{
    return Value(element, this, key, 0, m_depth + 1);
}

Value Value::child(simdjson::dom::element element, std::size_t index) const
{
    return Value(element, this, {}, index, m_depth + 1);
}

std::string Value::path() const
{
    if (!m_parent)
        return "the document";
    std::vector<Value const*> chain;
    for (auto const* node = this; node->m_parent; node = node->m_parent)
        chain.push_back(node);
    std::string text;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto const* node = *it;
        if (node->m_parent->is_array()) {
            text += fmt::format("[{}]", node->m_index);
        } else {
            if (!text.empty())
                text += '.';
            text += node->m_key;
        }
    }
    return text;
}

void Value::fail(std::string const& message) const
{
    if (!m_parent)
        throw ReadFailure{message};
    throw ReadFailure{fmt::format("{} at {}", message, path())};
}

std::string Value::type_name() const { return kind_of(m_element); }

void Value::wrong_type(std::string_view expected) const
{
    fail(fmt::format("invalid type: {}, expected {}", type_name(), expected));
}

void Value::enter_container() const
{
    if (m_depth > MAX_DEPTH)
        fail("recursion limit exceeded");
}

std::string_view Value::string_view() const
{
    if (!m_element.is_string())
        wrong_type("a string");
    return std::string_view(m_element);
}

std::string Value::string() const { return std::string(string_view()); }

bool Value::boolean() const
{
    if (!m_element.is_bool())
        wrong_type("a boolean");
    return bool(m_element);
}

std::uint64_t Value::u64() const
{
    switch (m_element.type()) {
    case element_type::UINT64:
        return uint64_t(m_element);
    case element_type::INT64: {
        auto value = int64_t(m_element);
        if (value < 0)
            fail(fmt::format("invalid value: integer `{}`, expected u64", value));
        return static_cast<std::uint64_t>(value);
    }
    default:
        wrong_type("u64");
    }
}

std::uint32_t Value::u32() const
{
    if (m_element.type() == element_type::INT64 && int64_t(m_element) < 0)
        fail(fmt::format("invalid value: integer `{}`, expected u32", int64_t(m_element)));
    if (m_element.type() != element_type::INT64 && m_element.type() != element_type::UINT64)
        wrong_type("u32");
    auto value = u64();
    if (value > std::numeric_limits<std::uint32_t>::max())
        fail(fmt::format("invalid value: integer `{}`, expected u32", value));
    return static_cast<std::uint32_t>(value);
}

std::vector<Value> Value::elements() const
{
    if (!m_element.is_array())
        wrong_type("a sequence");
    enter_container();
    std::vector<Value> result;
    std::size_t index = 0;
    for (auto element : simdjson::dom::array(m_element))
        result.push_back(child(element, index++));
    return result;
}

std::vector<std::pair<std::string_view, Value>> Value::fields() const
{
    if (!m_element.is_object())
        wrong_type("a map");
    enter_container();
    std::vector<std::pair<std::string_view, Value>> result;
    for (auto field : simdjson::dom::object(m_element))
        result.emplace_back(field.key, child(field.value, field.key));
    return result;
}

std::vector<std::string> Value::string_list() const
{
    return list<std::string>([](Value const& element) { return element.string(); });
}

std::size_t Value::enumeration(std::span<std::string_view const> names, std::string_view what) const
{
    auto expected_names = [&] {
        std::string text;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0)
                text += i + 1 == names.size() ? " or " : ", ";
            text += fmt::format("`{}`", names[i]);
        }
        return text;
    };
    auto find = [&](std::string_view text, Value const& at) -> std::size_t {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == text)
                return i;
        }
        at.fail(fmt::format("unknown variant `{}` of {}, expected {}", text, what, expected_names()));
    };
    if (m_element.is_string())
        return find(std::string_view(m_element), *this);
    if (m_element.is_object()) {
        auto entries = fields();
        if (entries.size() == 1 && entries[0].second.is_null())
            return find(entries[0].first, *this);
    }
    wrong_type(fmt::format("{} ({})", what, expected_names()));
}

nlohmann::ordered_json Value::to_json() const
{
    switch (m_element.type()) {
    case element_type::ARRAY: {
        auto result = nlohmann::ordered_json::array();
        for (auto const& element : elements())
            result.push_back(element.to_json());
        return result;
    }
    case element_type::OBJECT: {
        auto result = nlohmann::ordered_json::object();
        for (auto const& [key, value] : fields())
            result[std::string(key)] = value.to_json();
        return result;
    }
    case element_type::INT64:
        return int64_t(m_element);
    case element_type::UINT64:
        return uint64_t(m_element);
    case element_type::DOUBLE:
        return double(m_element);
    case element_type::STRING:
        return std::string(std::string_view(m_element));
    case element_type::BOOL:
        return bool(m_element);
    case element_type::NULL_VALUE:
        return nullptr;
    }
    return nullptr;
}

Record::Record(Value const& value, std::initializer_list<std::string_view> keys, KeepUnknown keep)
    : m_value(value), m_keys(keys), m_slots(keys.size())
{
    if (value.is_array()) {
        auto elements = value.elements();
        if (elements.size() != m_keys.size())
            value.fail(fmt::format("invalid length {}, expected a record of {} fields", elements.size(), m_keys.size()));
        for (std::size_t i = 0; i < elements.size(); ++i)
            m_slots[i] = elements[i];
        return;
    }
    if (!value.is_object())
        value.wrong_type("a record");
    for (auto& [key, field] : value.fields()) {
        std::size_t index = 0;
        while (index < m_keys.size() && m_keys[index] != key)
            ++index;
        if (index == m_keys.size()) {
            if (keep == KeepUnknown::Yes) {
                if (m_extra.is_null())
                    m_extra = Extra::object();
                m_extra[std::string(key)] = field.to_json();
            }
            continue;
        }
        if (m_slots[index])
            value.fail(fmt::format("duplicate field `{}`", key));
        m_slots[index] = field;
    }
}

std::optional<Value> Record::present(std::size_t index) const { return m_slots.at(index); }

std::optional<Value> Record::optional(std::size_t index) const
{
    auto const& slot = m_slots.at(index);
    if (!slot || slot->is_null())
        return std::nullopt;
    return slot;
}

Value Record::required(std::size_t index) const
{
    auto const& slot = m_slots.at(index);
    if (!slot)
        m_value.fail(fmt::format("missing field `{}`", m_keys[index]));
    if (slot->is_null())
        slot->fail(fmt::format("invalid type: null, expected a value for `{}`", m_keys[index]));
    return *slot;
}

std::optional<std::string> Record::optional_string(std::size_t index) const
{
    auto slot = optional(index);
    if (!slot)
        return std::nullopt;
    return slot->string();
}

bool Record::flag(std::size_t index, bool default_value) const
{
    auto const& slot = m_slots.at(index);
    if (!slot)
        return default_value;
    return slot->boolean();
}

namespace detail {

std::expected<simdjson::dom::element, DecodeError> parse(std::string_view bytes)
{
    thread_local simdjson::dom::parser parser;
    auto result = parser.parse(bytes.data(), bytes.size(), true);
    if (result.error() == simdjson::SUCCESS)
        return result.value_unsafe();
    DecodeError error{simdjson::error_message(result.error())};
    // simdjson does not say where it stopped; the slower reader does.
    try {
        auto reparsed = nlohmann::json::parse(bytes);
        (void)reparsed;
    } catch (nlohmann::json::parse_error const& failure) {
        auto [line, column] = line_column(bytes, failure.byte > 0 ? failure.byte - 1 : 0);
        error.line = line;
        error.column = column;
    } catch (...) {
        // The position stays unknown.
    }
    return std::unexpected(std::move(error));
}

DecodeError located(std::string_view, ReadFailure const& failure) { return DecodeError{failure.message}; }

} // namespace detail

std::string dump(nlohmann::ordered_json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void append_extra(nlohmann::ordered_json& object, Extra const& extra)
{
    if (!extra.is_object())
        return;
    for (auto const& [key, value] : extra.items()) {
        if (!object.contains(key))
            object[key] = value;
    }
}

} // namespace quorvane::json
