#include "korvel_platform/shortcut.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvel_platform {

namespace {

// A desktop-entry string value: no line breaks, backslash escaped.
std::string entry_value(std::string_view text)
{
    std::string value;
    for (char c : text) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\r')
            value += "\\r";
        else if (c == '\t')
            value += "\\t";
        else if (static_cast<unsigned char>(c) >= 0x20)
            value += c;
    }
    return value;
}

// One Exec argument: quoted, with the characters the quoting rules reserve
// escaped, and "%" doubled so it is not read as a field code.
std::string exec_argument(std::string_view text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The desktop-entry string escapes apply on top of the Exec quoting.
    return entry_value(quoted);
}

} // namespace

std::string_view shortcut_extension()
{
    return "desktop";
}

std::expected<void, std::error_code> write_shortcut_file(std::filesystem::path const& path, std::string_view title,
                                                         std::filesystem::path const& launcher_exe,
                                                         std::string_view arguments,
                                                         std::optional<std::filesystem::path> const& icon)
{
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + entry_value(title) + "\n";
    text += "Exec=" + exec_argument(launcher_exe.string()) + " " + exec_argument(arguments) + "\n";
    text += "Icon=" + entry_value((icon ? *icon : launcher_exe).string()) + "\n";
    text += "Terminal=false\nCategories=Game;\n";
    // Desktops only start entries that are executable by their owner.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    std::size_t written = 0;
    while (written < text.size()) {
        auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            auto code = std::error_code(errno, std::generic_category());
            ::close(fd);
            return std::unexpected(code);
        }
        written += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0755);
    if (::close(fd) != 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

} // namespace korvel_platform
