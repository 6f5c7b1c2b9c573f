#pragma once

// The bytes handed to a write: owned contents are moved in, borrowed ones are
// copied once, so that the blocking task that writes them owns what it
// writes even when its caller stops waiting.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vellaio::file {

class WriteContents {
public:
    WriteContents() = default;
    // Owned: moved, never copied (pass an lvalue to have it copied once).
    WriteContents(std::vector<std::uint8_t> owned) : m_storage(std::move(owned)) {}
    WriteContents(std::string owned) : m_storage(std::move(owned)) {}
    // Borrowed: copied once.
    WriteContents(std::span<std::uint8_t const> borrowed)
        : m_storage(std::vector<std::uint8_t>(borrowed.begin(), borrowed.end()))
    {}
    WriteContents(std::string_view borrowed) : m_storage(std::string(borrowed)) {}
    WriteContents(char const* borrowed) : WriteContents(std::string_view(borrowed)) {}

    std::span<std::uint8_t const> bytes() const
    {
        if (auto const* text = std::get_if<std::string>(&m_storage))
            return {reinterpret_cast<std::uint8_t const*>(text->data()), text->size()};
        auto const& vector = std::get<std::vector<std::uint8_t>>(m_storage);
        return {vector.data(), vector.size()};
    }
    std::size_t size() const { return bytes().size(); }

private:
    std::variant<std::vector<std::uint8_t>, std::string> m_storage;
};

} // namespace vellaio::file
