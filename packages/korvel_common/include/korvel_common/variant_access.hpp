#pragma once

// The accessors shared by every error that keeps its cases in a std::variant:
// `Derived` returns that variant from value(), and callers ask for a case by
// its type.

#include <variant>

namespace korvel_common {

template<typename Derived>
class VariantAccess {
public:
    // The case of type T, or null when the error holds another.
    template<typename T>
    T const* as() const
    {
        return std::get_if<T>(&static_cast<Derived const&>(*this).value());
    }

    template<typename T>
    bool is() const
    {
        return std::holds_alternative<T>(static_cast<Derived const&>(*this).value());
    }
};

} // namespace korvel_common
