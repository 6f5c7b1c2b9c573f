#pragma once

// Strict reading of outside JSON documents into typed records, with the same
// rules everywhere: keys a record does not list are ignored, a listed key
// given twice is an error, optional fields may be absent or null, a record is
// also accepted as an array of its values in field order, integers must fit
// their width exactly (no fraction, no sign where none belongs), only white
// space may follow the document, and nesting of 128 levels or more is refused.
//
// A type is readable when `Decoder<T>` is specialised with
//   static std::string type_name();
//   static std::expected<T, DecodeError> read(Reader const&, Value const&);
// Records use `read_record` with one field description per member, in order:
//
//   template<> struct korvel_net::json::Decoder<Package> {
//       static std::string type_name() { return "korvel_java::vendors::zulu::ZuluPackage"; }
//       static std::expected<Package, DecodeError> read(Reader const& r, Value const& v) {
//           return read_record<Package>(r, v, "ZuluPackage",
//               required("download_url", &Package::download_url),
//               optional("size", &Package::size));
//       }
//   };

#include <korvel_common/error.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel_net::json {

using Value = nlohmann::json;

// Nesting at this depth or deeper is refused.
inline constexpr std::size_t MAX_DEPTH = 128;

class DecodeError final : public korvel_common::Error {
public:
    explicit DecodeError(std::string message) : m_message(std::move(message)) {}
    std::string display() const override { return m_message; }
    std::string debug() const override;

private:
    std::string m_message;
};

// A parsed document and the objects in which a key was given more than once
// (the value tree keeps the last one; records refuse them, maps accept them).
class Document {
public:
    static std::expected<Document, DecodeError> parse(std::string_view text);
    Value const& root() const { return *m_root; }
    bool duplicated(Value const& object, std::string_view key) const;

private:
    std::shared_ptr<Value> m_root = std::make_shared<Value>();
    std::unordered_map<Value::object_t const*, std::vector<std::string>> m_duplicates;
    friend struct DocumentBuilder;
};

struct Reader {
    Document const& document;
};

template<typename T>
struct Decoder;

// "invalid type: integer `5`, expected a string".
DecodeError invalid_type(Value const& value, std::string_view expected);
DecodeError invalid_value(Value const& value, std::string_view expected);
std::string describe(Value const& value);

template<>
struct Decoder<std::string> {
    static std::string type_name() { return "string"; }
    static std::expected<std::string, DecodeError> read(Reader const&, Value const& value)
    {
        if (!value.is_string())
            return std::unexpected(invalid_type(value, "a string"));
        return value.get_ref<std::string const&>();
    }
};

template<>
struct Decoder<bool> {
    static std::string type_name() { return "bool"; }
    static std::expected<bool, DecodeError> read(Reader const&, Value const& value)
    {
        if (!value.is_boolean())
            return std::unexpected(invalid_type(value, "a boolean"));
        return value.get<bool>();
    }
};

namespace detail {
std::expected<std::uint64_t, DecodeError> read_unsigned(Value const& value, std::uint64_t max, std::string_view name);
std::expected<std::int64_t, DecodeError> read_signed(Value const& value);
} // namespace detail

template<>
struct Decoder<std::uint32_t> {
    static std::string type_name() { return "u32"; }
    static std::expected<std::uint32_t, DecodeError> read(Reader const&, Value const& value)
    {
        auto number = detail::read_unsigned(value, UINT32_MAX, "u32");
        if (!number)
            return std::unexpected(std::move(number).error());
        return static_cast<std::uint32_t>(*number);
    }
};

template<>
struct Decoder<std::uint64_t> {
    static std::string type_name() { return "u64"; }
    static std::expected<std::uint64_t, DecodeError> read(Reader const&, Value const& value)
    {
        return detail::read_unsigned(value, UINT64_MAX, "u64");
    }
};

template<>
struct Decoder<std::int64_t> {
    static std::string type_name() { return "i64"; }
    static std::expected<std::int64_t, DecodeError> read(Reader const&, Value const& value)
    {
        return detail::read_signed(value);
    }
};

template<>
struct Decoder<double> {
    static std::string type_name() { return "f64"; }
    static std::expected<double, DecodeError> read(Reader const&, Value const& value)
    {
        if (!value.is_number())
            return std::unexpected(invalid_type(value, "f64"));
        return value.get<double>();
    }
};

// The dynamic value itself (a key given twice keeps its last value).
template<>
struct Decoder<Value> {
    static std::string type_name() { return "JSON value"; }
    static std::expected<Value, DecodeError> read(Reader const&, Value const& value) { return value; }
};

template<typename T>
struct Decoder<std::optional<T>> {
    static std::string type_name() { return "optional " + Decoder<T>::type_name(); }
    static std::expected<std::optional<T>, DecodeError> read(Reader const& reader, Value const& value)
    {
        if (value.is_null())
            return std::optional<T>{};
        auto inner = Decoder<T>::read(reader, value);
        if (!inner)
            return std::unexpected(std::move(inner).error());
        return std::optional<T>(std::move(*inner));
    }
};

template<typename T>
struct Decoder<std::vector<T>> {
    static std::string type_name() { return "list of " + Decoder<T>::type_name(); }
    static std::expected<std::vector<T>, DecodeError> read(Reader const& reader, Value const& value)
    {
        if (!value.is_array())
            return std::unexpected(invalid_type(value, "a sequence"));
        std::vector<T> out;
        out.reserve(value.size());
        for (auto const& element : value) {
            auto item = Decoder<T>::read(reader, element);
            if (!item)
                return std::unexpected(std::move(item).error());
            out.push_back(std::move(*item));
        }
        return out;
    }
};

// A map with text keys, kept in ascending byte order; a key given twice keeps its last value.
template<typename T>
struct Decoder<std::map<std::string, T>> {
    static std::string type_name() { return "map of text to " + Decoder<T>::type_name(); }
    static std::expected<std::map<std::string, T>, DecodeError> read(Reader const& reader, Value const& value)
    {
        if (!value.is_object())
            return std::unexpected(invalid_type(value, "a map"));
        std::map<std::string, T> out;
        for (auto const& [key, element] : value.items()) {
            auto item = Decoder<T>::read(reader, element);
            if (!item)
                return std::unexpected(std::move(item).error());
            out.insert_or_assign(key, std::move(*item));
        }
        return out;
    }
};

enum class Presence : std::uint8_t {
    // Absent: the document fails with "missing field".
    Required,
    // Absent or null: none (the member is an optional).
    Optional,
    // Absent: the member's default value.
    Default,
};

template<typename T, typename M>
struct FieldSpec {
    std::string_view key;
    M T::*member;
    Presence presence;
};

template<typename T, typename M>
constexpr FieldSpec<T, M> required(std::string_view key, M T::*member)
{
    return {key, member, Presence::Required};
}
template<typename T, typename M>
constexpr FieldSpec<T, std::optional<M>> optional(std::string_view key, std::optional<M> T::*member)
{
    return {key, member, Presence::Optional};
}
template<typename T, typename M>
constexpr FieldSpec<T, M> defaulted(std::string_view key, M T::*member)
{
    return {key, member, Presence::Default};
}

namespace detail {
DecodeError missing_field(std::string_view key);
DecodeError duplicate_field(std::string_view key);
DecodeError invalid_length(std::size_t length, std::string_view expected);
} // namespace detail

// Reads a record from an object, or from an array of its values in field order.
template<typename T, typename... M>
std::expected<T, DecodeError> read_record(Reader const& reader, Value const& value, std::string_view record_name,
                                          FieldSpec<T, M>... fields)
{
    T out{};
    std::optional<DecodeError> failure;
    constexpr std::size_t field_count = sizeof...(M);
    auto const expected_text = [&] {
        return "struct " + std::string(record_name) + " with " + std::to_string(field_count) +
               (field_count == 1 ? " element" : " elements");
    };
    if (value.is_object()) {
        auto read_field = [&](auto const& field) {
            using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
            if (reader.document.duplicated(value, field.key)) {
                failure = detail::duplicate_field(field.key);
                return false;
            }
            auto found = value.find(field.key);
            if (found == value.end()) {
                if (field.presence == Presence::Required) {
                    failure = detail::missing_field(field.key);
                    return false;
                }
                return true;
            }
            auto item = Decoder<Member>::read(reader, *found);
            if (!item) {
                failure = std::move(item).error();
                return false;
            }
            out.*(field.member) = std::move(*item);
            return true;
        };
        (void)(read_field(fields) && ...);
    } else if (value.is_array()) {
        std::size_t index = 0;
        std::size_t const length = value.size();
        auto read_element = [&](auto const& field) {
            using Member = std::remove_cvref_t<decltype(out.*(field.member))>;
            std::size_t const at = index++;
            if (at >= length) {
                if (field.presence == Presence::Required) {
                    failure = detail::invalid_length(length, expected_text());
                    return false;
                }
                return true;
            }
            auto item = Decoder<Member>::read(reader, value[at]);
            if (!item) {
                failure = std::move(item).error();
                return false;
            }
            out.*(field.member) = std::move(*item);
            return true;
        };
        bool const complete = (read_element(fields) && ...);
        if (complete && length > field_count)
            failure = detail::invalid_length(length, "fewer elements in array");
    } else {
        failure = invalid_type(value, "struct " + std::string(record_name));
    }
    if (failure)
        return std::unexpected(std::move(*failure));
    return out;
}

template<typename T>
std::string type_name()
{
    return Decoder<T>::type_name();
}

template<typename T>
std::expected<T, DecodeError> decode(std::string_view text)
{
    auto document = Document::parse(text);
    if (!document)
        return std::unexpected(std::move(document).error());
    Reader reader{*document};
    return Decoder<T>::read(reader, document->root());
}

} // namespace korvel_net::json
