#include "korvel_net/cache/response_cache.hpp"

#include <korvel_common/log.hpp>
#include <korvel_common/paths.hpp>
#include <korvel_common/result.hpp>
#include <korvel_common/text.hpp>
#include <vellaio/file/atomic.hpp>
#include <vellaio/file/read.hpp>

#include <boost/url/parse.hpp>

#include <algorithm>

namespace korvel_net::cache {

namespace {

constexpr std::string_view TARGET = "korvel_net::cache";
using korvel_common::log::Level;

// A failed cache write names the file it was writing, whichever step failed.
vellaio::file::AtomicWriteOptions const NAME_THE_FILE{.failure_path = vellaio::file::FailurePath::Target};

// A header value may hold a tab and any byte from 0x20 except 0x7F.
bool usable_in_request(std::string_view tag)
{
    return std::ranges::all_of(tag, [](char c) {
        auto const b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b != 0x7F);
    });
}

// A tag worth remembering: visible ASCII and tabs only.
bool usable_from_answer(std::string_view tag)
{
    return std::ranges::all_of(tag, [](char c) {
        auto const b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 32 && b <= 126);
    });
}

korvel_common::Task<std::optional<std::string>> read_tag(std::filesystem::path const& cache_path)
{
    auto bytes = co_await vellaio::file::read(etag_path(cache_path));
    if (!bytes || bytes->empty())
        co_return std::nullopt;
    std::string tag(bytes->begin(), bytes->end());
    if (!korvel_common::text::is_valid_utf8(tag))
        co_return std::nullopt;
    co_return tag;
}

} // namespace

std::string_view etag_policy_name(EtagPolicy policy)
{
    return policy == EtagPolicy::CommitNow ? "CommitNow" : "Defer";
}

std::filesystem::path etag_path(std::filesystem::path const& cache_path)
{
    return std::filesystem::path(cache_path.native() + ".etag");
}

korvel_common::Task<CachedFetch> read_cache_file(std::filesystem::path cache_path)
{
    CachedFetch result;
    auto bytes = co_await vellaio::file::read(cache_path);
    if (bytes) {
        result.body = std::move(*bytes);
    } else {
        KORVEL_DEBUG(TARGET, "no usable cache at " + korvel_common::paths::display(cache_path) + ": " +
                                 bytes.error().display());
    }
    co_return result;
}

korvel_common::Task<void> write_cache_file(std::filesystem::path cache_path, std::string etag)
{
    auto written = co_await vellaio::file::write_atomic(etag_path(cache_path), std::move(etag), NAME_THE_FILE);
    if (!written)
        KORVEL_WARN(TARGET, "failed to write etag sidecar: " + written.error().display());
}

korvel_common::Task<NetResult<CachedFetch>> fetch_cached(service::HttpService service, std::string url,
                                                         std::filesystem::path cache_path, EtagPolicy policy,
                                                         std::optional<std::uint64_t> max_body_bytes)
{
    KORVEL_SPAN(Level::Debug, TARGET, "fetch_cached", {"cache_path", korvel_common::paths::debug(cache_path)},
                {"policy", std::string(etag_policy_name(policy))}, {"url", url});
    auto const tag = co_await read_tag(cache_path);
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        co_return std::unexpected(NetError::url_parse(parsed.error().message()));

    http::Request request("GET", std::string(parsed->buffer()));
    if (tag && usable_in_request(*tag))
        request.headers.set("if-none-match", *tag);
    auto sent = co_await service::send(std::move(service), std::move(request));
    if (!sent) {
        KORVEL_DEBUG(TARGET, "fetch failed, using cache if present: " + sent.error().display());
        co_return co_await read_cache_file(cache_path);
    }
    http::Response response = std::move(*sent);
    auto const status = response.status();
    if (status == 304) {
        KORVEL_DEBUG(TARGET, "cache hit (304)");
        response.discard();
        co_return co_await read_cache_file(cache_path);
    }
    if (status < 200 || status > 299) {
        KORVEL_WARN(TARGET, "unexpected response; using cache if present", {"status", std::to_string(status)});
        response.discard();
        co_return co_await read_cache_file(cache_path);
    }

    std::optional<std::string> fresh_tag;
    if (auto header = response.headers().get("etag"); header && usable_from_answer(*header))
        fresh_tag = std::string(*header);
    CO_TRY_ASSIGN(body, co_await response.bytes(max_body_bytes));
    std::string_view text(reinterpret_cast<char const*>(body.data()), body.size());
    CO_TRY(co_await vellaio::file::write_atomic(cache_path, text, NAME_THE_FILE));

    CachedFetch result;
    if (fresh_tag) {
        if (policy == EtagPolicy::Defer)
            result.etag = std::move(fresh_tag);
        else
            co_await write_cache_file(cache_path, std::move(*fresh_tag));
    }
    result.body = std::move(body);
    result.from_network = true;
    co_return result;
}

} // namespace korvel_net::cache
