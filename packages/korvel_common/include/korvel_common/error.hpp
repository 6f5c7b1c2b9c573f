#pragma once

// The shape every error of the launcher shares: a Display text for people and
// log lines, a diagnostic form that shows the structure, and a cause chain.
// Error types are plain values (variants of structs); this interface only lets
// callers walk a chain that crosses error types.

#include <fmt/format.h>

#include <concepts>
#include <string>
#include <type_traits>
#include <vector>

namespace korvel_common {

class Error {
public:
    virtual ~Error() = default;

    // What users and log lines see.
    virtual std::string display() const = 0;
    // The structured form used when an error is logged with its structure.
    virtual std::string debug() const = 0;
    // The next error in the chain, or null.
    virtual Error const* cause() const { return nullptr; }

protected:
    Error() = default;
    Error(Error const&) = default;
    Error(Error&&) = default;
    Error& operator=(Error const&) = default;
    Error& operator=(Error&&) = default;
};

// Every Display text of a chain, starting with the error itself.
std::vector<std::string> cause_chain(Error const& error);

// Quotes a text the way diagnostic forms show texts: between double quotes,
// with backslashes, quotes and control characters escaped.
std::string debug_quote(std::string_view text);

} // namespace korvel_common

template<typename T>
    requires std::derived_from<T, korvel_common::Error>
struct fmt::formatter<T> : fmt::formatter<std::string> {
    // "{}" is the Display text, "{:?}" the diagnostic form.
    bool debug = false;
    constexpr auto parse(fmt::format_parse_context& ctx)
    {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '?') {
            debug = true;
            ++it;
        }
        return it;
    }
    template<typename Context>
    auto format(T const& error, Context& ctx) const
    {
        auto text = debug ? error.debug() : error.display();
        return fmt::format_to(ctx.out(), "{}", text);
    }
};
