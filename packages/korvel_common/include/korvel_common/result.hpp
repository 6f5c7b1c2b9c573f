#pragma once

// Propagation helpers for std::expected. g++ 12 cannot compile a statement
// expression that holds both co_await and co_return, so the coroutine forms
// expand to plain statements: the awaited value is bound to a local first.
//
//   CO_TRY_ASSIGN(bytes, co_await vellaio::file::read(path));   // in a coroutine
//   CO_TRY(co_await vellaio::file::write(path, bytes));          // value dropped
//   TRY_ASSIGN(doc, parse(text));                                // in a plain function
//   auto value = TRY(parse(text));                               // plain function, expression form
//
// The error is converted to the enclosing function's error type on return, so
// higher error types wrap lower ones through their converting constructors.

#include <expected>
#include <utility>

namespace korvel_common {

// Marks a place that cannot propagate an error yet; it aborts with the error's text.
[[noreturn]] void fail_unpropagated(char const* where, char const* text);

} // namespace korvel_common

#define KORVEL_CONCAT_INNER(a, b) a##b
#define KORVEL_CONCAT(a, b) KORVEL_CONCAT_INNER(a, b)

#define CO_TRY_ASSIGN(name, ...)                                                                             \
    auto KORVEL_CONCAT(name, _korvel_result) = (__VA_ARGS__);                                                \
    if (!KORVEL_CONCAT(name, _korvel_result).has_value())                                                    \
        co_return ::std::unexpected(::std::move(KORVEL_CONCAT(name, _korvel_result)).error());               \
    auto name = ::std::move(*KORVEL_CONCAT(name, _korvel_result))

#define CO_TRY(...)                                                                                          \
    do {                                                                                                     \
        auto korvel_try_result = (__VA_ARGS__);                                                              \
        if (!korvel_try_result.has_value())                                                                  \
            co_return ::std::unexpected(::std::move(korvel_try_result).error());                             \
    } while (false)

#define TRY_ASSIGN(name, ...)                                                                                \
    auto KORVEL_CONCAT(name, _korvel_result) = (__VA_ARGS__);                                                \
    if (!KORVEL_CONCAT(name, _korvel_result).has_value())                                                    \
        return ::std::unexpected(::std::move(KORVEL_CONCAT(name, _korvel_result)).error());                  \
    auto name = ::std::move(*KORVEL_CONCAT(name, _korvel_result))

#define TRY_VOID(...)                                                                                        \
    do {                                                                                                     \
        auto korvel_try_result = (__VA_ARGS__);                                                              \
        if (!korvel_try_result.has_value())                                                                  \
            return ::std::unexpected(::std::move(korvel_try_result).error());                                \
    } while (false)

// Expression form for plain (non-coroutine) functions only.
#define TRY(...)                                                                                             \
    __extension__({                                                                                          \
        auto korvel_try_result = (__VA_ARGS__);                                                              \
        if (!korvel_try_result.has_value())                                                                  \
            return ::std::unexpected(::std::move(korvel_try_result).error());                                \
        ::std::move(*korvel_try_result);                                                                     \
    })

// Unwraps a result that cannot fail here; the reason goes in the second argument.
#define MUST(expr, why)                                                                                      \
    __extension__({                                                                                          \
        auto korvel_must_result = (expr);                                                                    \
        if (!korvel_must_result.has_value())                                                                 \
            ::korvel_common::fail_unpropagated(why, #expr);                                                  \
        ::std::move(*korvel_must_result);                                                                    \
    })
