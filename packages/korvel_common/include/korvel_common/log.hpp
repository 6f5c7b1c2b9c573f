#pragma once

// Structured logging: events with a level, a target, a message and named
// fields, inside spans named after the operation that runs. Events go to
// spdlog's sinks. A span that its level disables costs one comparison of a
// global level: its fields are never formatted.
//
// Spans follow the work across co_await: the leaf operations of the runtime
// (run_blocking, sleep_for) capture the current span when they start and
// re-enter it on the thread that resumes the coroutine, so events logged after
// a resumption on another worker thread still nest under their parent.

#include <fmt/format.h>

#include <spdlog/common.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel_common::log {

enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Off = 5 };

std::string_view level_name(Level level);

struct Field {
    std::string name;
    std::string value;
};
using Fields = std::vector<Field>;

// A filter of the form "info,vellaio::file=debug,korvel_net=off": a default
// level and per-target levels, the longest matching target prefix winning.
class Filter {
public:
    static std::expected<Filter, std::string> parse(std::string_view text);
    static Filter at(Level level);

    bool enabled(Level level, std::string_view target) const;
    // The most verbose level any directive enables: the global gate.
    Level most_verbose() const;
    std::string to_string() const;

private:
    struct Directive {
        std::string target;
        Level level;
    };
    Level m_default = Level::Info;
    std::vector<Directive> m_directives;
};

namespace detail {
// Events below this level are skipped by one comparison.
extern std::atomic<std::uint8_t> g_gate;
} // namespace detail

inline bool gate_open(Level level)
{
    return static_cast<std::uint8_t>(level) >= detail::g_gate.load(std::memory_order_relaxed);
}

bool enabled(Level level, std::string_view target);

// Replaces the process-wide filter (and with it the global gate).
void set_filter(Filter filter);
Filter current_filter();

struct SpanData {
    std::string name;
    std::string target;
    Level level;
    Fields fields;
    std::shared_ptr<SpanData const> parent;
};
using SpanRef = std::shared_ptr<SpanData const>;

// The span the calling thread is inside, or null.
SpanRef const& current_span();
void set_current_span(SpanRef span);

// Makes a span current for as long as it lives, then restores what was current.
class [[nodiscard]] SpanScope {
public:
    explicit SpanScope(SpanRef span);
    ~SpanScope();
    SpanScope(SpanScope const&) = delete;
    SpanScope& operator=(SpanScope const&) = delete;

private:
    SpanRef m_previous;
    bool m_active = false;
};

// A span of one operation. An empty Span (disabled by the filter) does nothing.
class Span {
public:
    Span() = default;

    template<typename MakeFields>
    static Span open(Level level, std::string_view target, std::string_view name, MakeFields&& make_fields)
    {
        if (!gate_open(level) || !enabled(level, target))
            return {};
        return Span(level, target, name, std::forward<MakeFields>(make_fields)());
    }
    static Span open(Level level, std::string_view target, std::string_view name)
    {
        return open(level, target, name, [] { return Fields{}; });
    }

    bool is_recorded() const { return m_data != nullptr; }
    SpanRef const& data() const { return m_data; }
    // Enters the span on this thread until the returned scope ends.
    SpanScope enter() const { return SpanScope(m_data); }

private:
    Span(Level level, std::string_view target, std::string_view name, Fields fields);
    SpanRef m_data;
};

// "parent{a=1}:child{b=2}" for the given span and its ancestors.
std::string span_context(SpanData const* span);

void emit(Level level, std::string_view target, std::string_view message, Fields const& fields = {});

// Sinks: the console and any number of others (a log file, a test capture).
void add_sink(spdlog::sink_ptr sink);
void remove_sink(spdlog::sink_ptr const& sink);
void flush();

} // namespace korvel_common::log

// Opens a span and enters it for the rest of the enclosing scope.
#define KORVEL_SPAN(level, target, name, ...)                                                                 \
    auto KORVEL_CONCAT_LOG(korvel_span_, __LINE__) = ::korvel_common::log::Span::open(                       \
        level, target, name, [&] { return ::korvel_common::log::Fields{__VA_ARGS__}; });                     \
    auto KORVEL_CONCAT_LOG(korvel_span_scope_, __LINE__) = KORVEL_CONCAT_LOG(korvel_span_, __LINE__).enter()

#define KORVEL_CONCAT_LOG_INNER(a, b) a##b
#define KORVEL_CONCAT_LOG(a, b) KORVEL_CONCAT_LOG_INNER(a, b)

#define KORVEL_LOG(level, target, message, ...)                                                               \
    do {                                                                                                     \
        if (::korvel_common::log::gate_open(level))                                                          \
            ::korvel_common::log::emit(level, target, message, ::korvel_common::log::Fields{__VA_ARGS__});   \
    } while (false)

#define KORVEL_TRACE(target, message, ...) KORVEL_LOG(::korvel_common::log::Level::Trace, target, message, __VA_ARGS__)
#define KORVEL_DEBUG(target, message, ...) KORVEL_LOG(::korvel_common::log::Level::Debug, target, message, __VA_ARGS__)
#define KORVEL_INFO(target, message, ...) KORVEL_LOG(::korvel_common::log::Level::Info, target, message, __VA_ARGS__)
#define KORVEL_WARN(target, message, ...) KORVEL_LOG(::korvel_common::log::Level::Warn, target, message, __VA_ARGS__)
#define KORVEL_ERROR(target, message, ...) KORVEL_LOG(::korvel_common::log::Level::Error, target, message, __VA_ARGS__)
