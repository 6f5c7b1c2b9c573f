#include "korvel_common/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace korvel_common::log {

namespace detail {
std::atomic<std::uint8_t> g_gate{static_cast<std::uint8_t>(Level::Info)};
}

namespace {

struct Registry {
    std::shared_mutex mutex;
    Filter filter = Filter::at(Level::Info);
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::logger> logger;

    Registry()
    {
        logger = std::make_shared<spdlog::logger>("brindlecourt", sinks);
        logger->set_level(spdlog::level::trace);
        logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc);
        logger->flush_on(spdlog::level::warn);
    }
};

Registry& registry()
{
    // Never destroyed: log lines may be written while statics are torn down.
    static auto* instance = new Registry();
    return *instance;
}

thread_local SpanRef t_current;

spdlog::level::level_enum to_spdlog(Level level)
{
    switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: return spdlog::level::off;
    }
    return spdlog::level::info;
}

std::expected<Level, std::string> parse_level(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "trace") return Level::Trace;
    if (lower == "debug") return Level::Debug;
    if (lower == "info") return Level::Info;
    if (lower == "warn" || lower == "warning") return Level::Warn;
    if (lower == "error") return Level::Error;
    if (lower == "off") return Level::Off;
    return std::unexpected(fmt::format("unknown log level '{}'", text));
}

std::string_view trim(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool target_matches(std::string_view target, std::string_view prefix)
{
    if (!target.starts_with(prefix))
        return false;
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

void append_fields(std::string& out, Fields const& fields)
{
    bool first = true;
    for (auto const& field : fields) {
        if (!first)
            out.push_back(' ');
        first = false;
        out += field.name;
        out.push_back('=');
        out += field.value;
    }
}

} // namespace

std::string_view level_name(Level level)
{
    switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "OFF";
    }
    return "INFO";
}

std::expected<Filter, std::string> Filter::parse(std::string_view text)
{
    Filter filter;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto const comma = text.find(',', start);
        auto const piece = trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty()) {
            auto const equals = piece.find('=');
            if (equals == std::string_view::npos) {
                // A bare level sets the default; a bare target enables it fully.
                if (auto level = parse_level(piece))
                    filter.m_default = *level;
                else
                    filter.m_directives.push_back({std::string(piece), Level::Trace});
            } else {
                auto const target = trim(piece.substr(0, equals));
                auto level = parse_level(trim(piece.substr(equals + 1)));
                if (!level)
                    return std::unexpected(level.error());
                if (target.empty())
                    return std::unexpected(fmt::format("empty target in directive '{}'", piece));
                filter.m_directives.push_back({std::string(target), *level});
            }
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // The longest prefix decides, so keep the most specific first.
    std::ranges::stable_sort(filter.m_directives,
                             [](auto const& a, auto const& b) { return a.target.size() > b.target.size(); });
    return filter;
}

Filter Filter::at(Level level)
{
    Filter filter;
    filter.m_default = level;
    return filter;
}

bool Filter::enabled(Level level, std::string_view target) const
{
    for (auto const& directive : m_directives) {
        if (target_matches(target, directive.target))
            return directive.level != Level::Off && level >= directive.level;
    }
    return m_default != Level::Off && level >= m_default;
}

Level Filter::most_verbose() const
{
    auto most = m_default;
    for (auto const& directive : m_directives)
        most = std::min(most, directive.level);
    return most;
}

std::string Filter::to_string() const
{
    std::string out(level_name(m_default));
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (auto const& directive : m_directives) {
        auto name = std::string(level_name(directive.level));
        std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        out += fmt::format(",{}={}", directive.target, name);
    }
    return out;
}

bool enabled(Level level, std::string_view target)
{
    if (!gate_open(level))
        return false;
    auto& reg = registry();
    std::shared_lock lock(reg.mutex);
    return reg.filter.enabled(level, target);
}

void set_filter(Filter filter)
{
    auto& reg = registry();
    std::unique_lock lock(reg.mutex);
    detail::g_gate.store(static_cast<std::uint8_t>(filter.most_verbose()), std::memory_order_relaxed);
    reg.filter = std::move(filter);
}

Filter current_filter()
{
    auto& reg = registry();
    std::shared_lock lock(reg.mutex);
    return reg.filter;
}

SpanRef const& current_span() { return t_current; }

void set_current_span(SpanRef span) { t_current = std::move(span); }

SpanScope::SpanScope(SpanRef span)
{
    if (!span)
        return;
    m_active = true;
    m_previous = std::exchange(t_current, std::move(span));
}

SpanScope::~SpanScope()
{
    if (m_active)
        t_current = std::move(m_previous);
}

Span::Span(Level level, std::string_view target, std::string_view name, Fields fields)
    : m_data(std::make_shared<SpanData const>(
          SpanData{std::string(name), std::string(target), level, std::move(fields), t_current}))
{}

std::string span_context(SpanData const* span)
{
    std::vector<SpanData const*> chain;
    for (auto const* s = span; s; s = s->parent.get())
        chain.push_back(s);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty())
            out.push_back(':');
        out += (*it)->name;
        if (!(*it)->fields.empty()) {
            out.push_back('{');
            append_fields(out, (*it)->fields);
            out.push_back('}');
        }
    }
    return out;
}

void emit(Level level, std::string_view target, std::string_view message, Fields const& fields)
{
    if (!enabled(level, target))
        return;
    std::string line;
    if (auto const& span = t_current) {
        line += span_context(span.get());
        line += ": ";
    }
    line += target;
    line += ": ";
    line += message;
    if (!fields.empty()) {
        line.push_back(' ');
        append_fields(line, fields);
    }
    registry().logger->log(to_spdlog(level), "{}", line);
}

void add_sink(spdlog::sink_ptr sink) { registry().sinks->add_sink(std::move(sink)); }

void remove_sink(spdlog::sink_ptr const& sink) { registry().sinks->remove_sink(sink); }

void flush() { registry().logger->flush(); }

} // namespace korvel_common::log
