#include "korvel_net/download/checksum.hpp"

#include <korvel_common/error.hpp>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <optional>

namespace korvel_net::download {

namespace {

// The code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the well-formed UTF-8 sequence at the start of `text`; none for
// anything else (which is then not white space).
std::optional<std::pair<char32_t, std::size_t>> decode_front(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    auto const lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80)
        return std::pair(char32_t(lead), std::size_t{1});
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte & 0x3F);
    }
    return std::pair(value, length);
}

std::string_view trim_unicode_white_space(std::string_view text)
{
    while (true) {
        auto front = decode_front(text);
        if (!front || !is_unicode_white_space(front->first))
            break;
        text.remove_prefix(front->second);
    }
    while (!text.empty()) {
        // The last code point starts at the last byte that is not a continuation byte.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto back = decode_front(text.substr(start));
        if (!back || start + back->second != text.size() || !is_unicode_white_space(back->first))
            break;
        text.remove_suffix(back->second);
    }
    return text;
}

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
    std::string out(trim_unicode_white_space(text));
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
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
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(DIGITS[digest[i] >> 4]);
        hex.push_back(DIGITS[digest[i] & 0x0F]);
    }
    return hex;
}

} // namespace korvel_net::download
