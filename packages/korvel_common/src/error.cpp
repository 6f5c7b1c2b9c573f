#include "korvel_common/error.hpp"
#include "korvel_common/result.hpp"

#include <cstdio>
#include <cstdlib>

namespace korvel_common {

std::vector<std::string> cause_chain(Error const& error)
{
    std::vector<std::string> chain;
    for (Error const* current = &error; current; current = current->cause())
        chain.push_back(current->display());
    return chain;
}

std::string debug_quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f)
                out += fmt::format("\\u{{{:x}}}", c);
            else
                out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

void fail_unpropagated(char const* where, char const* text)
{
    std::fprintf(stderr, "fatal: %s: %s\n", where, text);
    std::abort();
}

} // namespace korvel_common
