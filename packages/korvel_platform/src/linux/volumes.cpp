#include "korvel_platform/volumes.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace korvel_platform::volumes {

namespace {

// mountinfo writes space, tab, newline and backslash in a path as "\ooo".
std::string unescape_mount_field(std::string const& field)
{
    auto const is_octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) && is_octal(field[i + 2]) &&
            is_octal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

} // namespace

std::vector<std::filesystem::path> mount_points()
{
    std::vector<std::filesystem::path> points;
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mountinfo, line)) {
        // "id parent major:minor root mount-point options ...": the fifth field.
        std::size_t start = 0;
        for (int field = 0; field < 4 && start != std::string::npos; ++field) {
            start = line.find(' ', start);
            if (start != std::string::npos)
                ++start;
        }
        if (start == std::string::npos)
            continue;
        auto const end = line.find(' ', start);
        points.emplace_back(unescape_mount_field(line.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    }
    return points;
}

std::optional<std::uint64_t> available_bytes(std::filesystem::path const& mount_point)
{
    struct statvfs facts{};
    if (::statvfs(mount_point.c_str(), &facts) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(facts.f_bavail) * static_cast<std::uint64_t>(facts.f_frsize);
}

std::error_code flush_volume(std::filesystem::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno, std::generic_category()};
    std::error_code result;
    if (::syncfs(fd) != 0)
        result = {errno, std::generic_category()};
    ::close(fd);
    return result;
}

} // namespace korvel_platform::volumes
