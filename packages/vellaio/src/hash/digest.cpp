#include "vellaio/hash/digest.hpp"

#include "../file/posix_io.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vellaio::hash {

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

EVP_MD const* evp_of(Algorithm algorithm)
{
    return algorithm == Algorithm::Sha1 ? EVP_sha1() : EVP_sha512();
}

// One running digest. OpenSSL fails here only when it cannot allocate, which
// the rest of the process does not survive either.
class Digest {
public:
    explicit Digest(Algorithm algorithm) : m_ctx(EVP_MD_CTX_new())
    {
        if (!m_ctx || EVP_DigestInit_ex(m_ctx.get(), evp_of(algorithm), nullptr) != 1)
            throw std::bad_alloc();
    }
    void update(std::uint8_t const* data, std::size_t size) { EVP_DigestUpdate(m_ctx.get(), data, size); }
    std::string finish_hex()
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx.get(), out, &length);
        return to_hex(std::span<std::uint8_t const>(out, length));
    }

private:
    MdCtx m_ctx;
};

// Streams the file through one buffer sized to it, feeding every byte read to `feed`.
template<typename Feed>
Result<void> stream_file(Path const& path, Feed&& feed)
{
    auto fd = file::detail::open_fd(path, O_RDONLY);
    if (!fd)
        return std::unexpected(VellaIOError::path_io(std::move(fd).error(), path));
    std::optional<std::uint64_t> size;
    struct stat st {};
    if (::fstat(fd->get(), &st) == 0)
        size = static_cast<std::uint64_t>(st.st_size);
    ::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<std::uint8_t> buffer(read_buffer_length(size));
    for (;;) {
        auto const n = file::detail::read_some(fd->get(), buffer);
        if (!n)
            return std::unexpected(VellaIOError::path_io(std::move(n).error(), path));
        if (*n == 0)
            return {};
        feed(buffer.data(), *n);
    }
}

// Completes an operation with the blocking task's result, or with IOError when
// the task itself did not finish.
template<typename T>
Result<T> flatten(std::expected<Result<T>, IoError> outcome)
{
    if (!outcome)
        return std::unexpected(VellaIOError(std::move(outcome).error()));
    return std::move(*outcome);
}

} // namespace

std::string to_hex(std::span<std::uint8_t const> bytes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
    }
    return out;
}

std::string sha1_hex(std::span<std::uint8_t const> bytes)
{
    Digest digest(Algorithm::Sha1);
    digest.update(bytes.data(), bytes.size());
    return digest.finish_hex();
}

std::string sha1_hex(std::string_view bytes)
{
    return sha1_hex(std::span(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size()));
}

std::size_t read_buffer_length(std::optional<std::uint64_t> size)
{
    if (!size)
        return MAX_READ_BUFFER;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*size, 1, MAX_READ_BUFFER));
}

Result<std::string> digest_file(Path const& path, Algorithm algorithm)
{
    Digest digest(algorithm);
    auto streamed = stream_file(path, [&](std::uint8_t const* data, std::size_t n) { digest.update(data, n); });
    if (!streamed)
        return std::unexpected(std::move(streamed).error());
    return digest.finish_hex();
}

Result<Sha1Sha512> digest_file_pair(Path const& path)
{
    Digest sha1(Algorithm::Sha1);
    Digest sha512(Algorithm::Sha512);
    auto streamed = stream_file(path, [&](std::uint8_t const* data, std::size_t n) {
        sha1.update(data, n);
        sha512.update(data, n);
    });
    if (!streamed)
        return std::unexpected(std::move(streamed).error());
    return Sha1Sha512{sha1.finish_hex(), sha512.finish_hex()};
}

Result<std::string> sha1_file_blocking(Path const& path) { return digest_file(path, Algorithm::Sha1); }

Task<Result<std::string>> sha1_file(Path path)
{
    auto job = [path = std::move(path)] { return digest_file(path, Algorithm::Sha1); };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return flatten(std::move(outcome));
}

Task<Result<std::string>> sha512_file(Path path)
{
    auto job = [path = std::move(path)] { return digest_file(path, Algorithm::Sha512); };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return flatten(std::move(outcome));
}

Task<Result<Sha1Sha512>> sha1_sha512_file(Path path)
{
    auto job = [path = std::move(path)] { return digest_file_pair(path); };
    auto outcome = co_await korvel_common::run_blocking(std::move(job));
    co_return flatten(std::move(outcome));
}

} // namespace vellaio::hash
