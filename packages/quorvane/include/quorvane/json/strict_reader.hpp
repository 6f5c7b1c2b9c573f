#pragma once

// The typed reading rules every metadata document follows, in one place:
// keys exact and case-sensitive; unlisted keys skipped (or kept for
// re-encoding); a listed key twice refuses the document; a required key absent
// or null refuses it; an optional key absent or null is empty; a record may be
// given as an array of its fields in table order; enumeration values are exact
// spellings (or an object holding only that spelling with null); values read
// into records nest at most 127 deep; only white space may follow the document.
//
// Readers throw `ReadFailure` while they walk a document; `decode` catches it at
// the document's entry and turns it into a `DecodeError`. No exception leaves
// this package.

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::json {

// Unlisted keys of a record, kept in document order so that a document written
// back carries them after the listed keys. Null when there were none.
using Extra = nlohmann::ordered_json;

// Why a document was refused: the reader's message, and the line and column at
// which reading stopped (both 0 when the refusal is about a value as a whole,
// which the message then names by its path).
struct DecodeError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    std::string to_string() const;
    bool operator==(DecodeError const&) const = default;
};

template<typename T>
using Decoded = std::expected<T, DecodeError>;

struct ReadFailure {
    std::string message;
};

// The deepest nesting of arrays and objects that a record may be read from,
// the document's own object counted.
inline constexpr int MAX_DEPTH = 127;

class Value {
public:
    static Value root(simdjson::dom::element element) { return Value(element, nullptr, {}, 0, 1); }

    simdjson::dom::element element() const { return m_element; }
    bool is_null() const { return m_element.is_null(); }
    bool is_string() const { return m_element.is_string(); }
    bool is_array() const { return m_element.is_array(); }
    bool is_object() const { return m_element.is_object(); }
    int depth() const { return m_depth; }

    std::string string() const;
    std::string_view string_view() const;
    bool boolean() const;
    std::uint32_t u32() const;
    std::uint64_t u64() const;

    // The elements of an array value, each with its path; refuses any other value.
    std::vector<Value> elements() const;
    // The fields of an object value in document order, duplicates included.
    std::vector<std::pair<std::string_view, Value>> fields() const;

    template<typename T, typename Read>
    std::vector<T> list(Read&& read) const
    {
        std::vector<T> result;
        for (auto const& element : elements())
            result.push_back(read(element));
        return result;
    }
    std::vector<std::string> string_list() const;

    // A map whose repeated keys keep the later value.
    template<typename T, typename Read>
    std::map<std::string, T> string_map(Read&& read) const
    {
        std::map<std::string, T> result;
        for (auto const& [key, value] : fields())
            result.insert_or_assign(std::string(key), read(value));
        return result;
    }

    // Reads an enumeration value: one of `names` as a string, or an object whose
    // only key is one of them with the value null. Returns the index of the name.
    std::size_t enumeration(std::span<std::string_view const> names, std::string_view what) const;

    // The value converted for re-encoding.
    nlohmann::ordered_json to_json() const;

    [[noreturn]] void fail(std::string const& message) const;
    // "versions[3].type"; "the document" for the root.
    std::string path() const;

private:
    friend class Record;
    Value(simdjson::dom::element element, Value const* parent, std::string_view key, std::size_t index, int depth)
        : m_element(element), m_parent(parent), m_key(key), m_index(index), m_depth(depth)
    {}
    Value child(simdjson::dom::element element, std::string_view key) const;
    Value child(simdjson::dom::element element, std::size_t index) const;
    void enter_container() const;
    std::string type_name() const;
    [[noreturn]] void wrong_type(std::string_view expected) const;

    simdjson::dom::element m_element;
    Value const* m_parent;
    std::string_view m_key; // empty for an array element or the root
    std::size_t m_index;
    int m_depth;
};

enum class KeepUnknown : bool { No, Yes };

// The fields of one record, matched against its keys in table order, from
// either the object form or the array form. The Value it reads must outlive it.
class Record {
public:
    Record(Value const& value, std::initializer_list<std::string_view> keys, KeepUnknown keep = KeepUnknown::Yes);

    // The field's value when present and not null.
    std::optional<Value> optional(std::size_t index) const;
    // The field's value when present, null included.
    std::optional<Value> present(std::size_t index) const;
    // The field's value; absent or null refuses the document.
    Value required(std::size_t index) const;

    std::optional<std::string> optional_string(std::size_t index) const;
    std::string required_string(std::size_t index) const { return required(index).string(); }
    // A boolean with a default: absent gives the default, null refuses.
    bool flag(std::size_t index, bool default_value) const;

    Value const& value() const { return m_value; }
    Extra take_extra() { return std::move(m_extra); }

private:
    Value const& m_value;
    std::vector<std::string_view> m_keys;
    std::vector<std::optional<Value>> m_slots;
    Extra m_extra;
};

// Decodes one document: refuses a byte-order mark, malformed JSON, and
// anything but white space after the value; then runs the reader on the root.
template<typename T, typename Read>
Decoded<T> decode(std::string_view bytes, Read&& read);

namespace detail {
// Parses into the calling thread's parser; the element lives until the next parse on this thread.
std::expected<simdjson::dom::element, DecodeError> parse(std::string_view bytes);
DecodeError located(std::string_view bytes, ReadFailure const& failure);
} // namespace detail

template<typename T, typename Read>
Decoded<T> decode(std::string_view bytes, Read&& read)
{
    auto root = detail::parse(bytes);
    if (!root)
        return std::unexpected(std::move(root).error());
    try {
        return read(Value::root(*root));
    } catch (ReadFailure const& failure) {
        return std::unexpected(detail::located(bytes, failure));
    }
}

// Compact JSON text: no white space, keys in the order they were added, every
// character but the quotation mark, the backslash and control characters
// written unescaped.
std::string dump(nlohmann::ordered_json const& value);

// Appends the kept unlisted keys after the listed ones.
void append_extra(nlohmann::ordered_json& object, Extra const& extra);

} // namespace quorvane::json
