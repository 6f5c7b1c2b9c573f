#include "korvel_net/download/checksum.hpp"

#include <korvel_common/error.hpp>
#include <korvel_common/text.hpp>
#include <vellaio/hash/digest.hpp>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <span>

namespace korvel_net::download {

namespace {

bool is_ascii_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string_view algorithm_display_name(ChecksumAlgorithm algorithm)
{
    return algorithm == ChecksumAlgorithm::Sha1 ? "SHA-1" : "SHA-256";
}

std::size_t hex_length(ChecksumAlgorithm algorithm) { return algorithm == ChecksumAlgorithm::Sha1 ? 40 : 64; }

std::string normalize_digest_text(std::string_view text)
{
    return korvel_common::text::ascii_lower(korvel_common::text::trim(text));
}

Checksum::Checksum(ChecksumAlgorithm algorithm, std::string_view text)
    : m_algorithm(algorithm), m_hex(normalize_digest_text(text))
{}

bool Checksum::matches(std::string_view actual) const { return m_hex == normalize_digest_text(actual); }

bool Checksum::is_well_formed() const
{
    return m_hex.size() == hex_length(m_algorithm) && std::ranges::all_of(m_hex, is_ascii_hex_digit);
}

std::string Checksum::display() const { return fmt::format("{} {}", algorithm_display_name(m_algorithm), m_hex); }

std::string Checksum::debug() const
{
    return fmt::format("Checksum {{ hex: {}, algorithm: {} }}", korvel_common::debug_quote(m_hex),
                       m_algorithm == ChecksumAlgorithm::Sha1 ? "Sha1" : "Sha256");
}

struct RunningDigest::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

RunningDigest RunningDigest::create(ChecksumAlgorithm algorithm)
{
    RunningDigest digest;
    digest.m_state = std::make_unique<State>();
    digest.m_state->context = EVP_MD_CTX_new();
    EVP_MD const* md = algorithm == ChecksumAlgorithm::Sha1 ? EVP_sha1() : EVP_sha256();
    // Only an allocation failure inside the library can make this fail;
    // finish_hex then yields a text that matches no checksum.
    if (digest.m_state->context == nullptr || EVP_DigestInit_ex(digest.m_state->context, md, nullptr) != 1) {
        EVP_MD_CTX_free(digest.m_state->context);
        digest.m_state->context = nullptr;
    }
    return digest;
}

RunningDigest::RunningDigest() = default;
RunningDigest RunningDigest::none() { return RunningDigest(); }
RunningDigest::RunningDigest(RunningDigest&&) noexcept = default;
RunningDigest& RunningDigest::operator=(RunningDigest&&) noexcept = default;
RunningDigest::~RunningDigest() = default;

void RunningDigest::update(std::span<std::uint8_t const> bytes)
{
    if (m_state && m_state->context && !bytes.empty())
        EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size());
}

std::string RunningDigest::finish_hex()
{
    auto state = std::move(m_state);
    if (!state || !state->context)
        return {};
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state->context, digest.data(), &length) != 1)
        return {};
    return vellaio::hash::to_hex(std::span<std::uint8_t const>(digest.data(), length));
}

} // namespace korvel_net::download
