#include "korvel_platform/junction.hpp"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace korvel_platform {

namespace {

class JunctionCategory final : public std::error_category {
public:
    char const* name() const noexcept override { return "junction"; }
    std::string message(int value) const override
    {
        return value == TARGET_TOO_LONG ? "`target` is too long" : "unknown junction error";
    }
};

// UTF-16 units of UTF-8 text: four-byte sequences take two units, every other
// sequence one (undecodable bytes count one each, as their replacement would).
std::size_t utf16_units(std::string const& text)
{
    std::size_t units = 0;
    for (unsigned char const c : text) {
        if ((c & 0xC0) != 0x80)
            units += (c >= 0xF0) ? 2 : 1;
    }
    return units;
}

// The Windows reparse buffer's bound, kept here too so that a target refused
// on one platform is refused on the other: 16 bytes of headers, the
// substitute name "\??\" + target, the print name, and two NULs, in UTF-16.
constexpr std::size_t MAX_REPARSE_BUFFER = 16384;

} // namespace

std::error_category const& junction_category()
{
    static JunctionCategory const category;
    return category;
}

std::error_code create_junction(std::filesystem::path const& target, std::filesystem::path const& link)
{
    std::error_code error;
    auto const absolute = std::filesystem::absolute(target, error);
    if (error)
        return error;
    auto const units = utf16_units(absolute.native());
    if (16 + 2 * (4 + units) + 2 * units + 4 > MAX_REPARSE_BUFFER)
        return {TARGET_TOO_LONG, junction_category()};
    if (::symlink(absolute.c_str(), link.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

} // namespace korvel_platform
