#pragma once

// The expected digest of a download, and the digest one transfer computes
// while it works. Digest texts are compared only in their normalised form:
// white space trimmed from both ends, ASCII letters in lower case.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace korvel_net::download {

enum class ChecksumAlgorithm : std::uint8_t { Sha1 = 0, Sha256 = 1 };

// "SHA-1" or "SHA-256".
std::string_view algorithm_display_name(ChecksumAlgorithm algorithm);
// The length of the algorithm's digest text: 40 or 64.
std::size_t hex_length(ChecksumAlgorithm algorithm);

// Removes Unicode white space from both ends and lower-cases ASCII letters;
// nothing else changes and nothing is validated.
std::string normalize_digest_text(std::string_view text);

// A digest that a finished download must have. `hex` is normalised by
// construction, so two checksums of one digest compare equal whatever case
// or surrounding white space they were written with.
class Checksum {
public:
    static Checksum sha1(std::string_view text) { return Checksum(ChecksumAlgorithm::Sha1, text); }
    static Checksum sha256(std::string_view text) { return Checksum(ChecksumAlgorithm::Sha256, text); }

    std::string const& hex() const { return m_hex; }
    ChecksumAlgorithm algorithm() const { return m_algorithm; }

    // True when the normalised `actual` equals `hex` as a whole string.
    bool matches(std::string_view actual) const;
    // Exactly as many hexadecimal digits as the algorithm's digest has. The
    // downloader never asks: a malformed checksum simply never matches.
    bool is_well_formed() const;

    // "SHA-256 0a1b…": the display name, a space, the hex text.
    std::string display() const;
    // "Checksum { hex: \"…\", algorithm: Sha1 }".
    std::string debug() const;

    bool operator==(Checksum const&) const = default;

private:
    Checksum(ChecksumAlgorithm algorithm, std::string_view text);
    ChecksumAlgorithm m_algorithm;
    std::string m_hex;
};

// The digest of the bytes of one transfer, fed in arrival order. The none
// state (no checksum) ignores what it is fed. Feeding allocates nothing.
class RunningDigest {
public:
    static RunningDigest none();
    static RunningDigest create(ChecksumAlgorithm algorithm);

    RunningDigest(RunningDigest&&) noexcept;
    RunningDigest& operator=(RunningDigest&&) noexcept;
    ~RunningDigest();

    bool is_none() const { return m_state == nullptr; }
    void update(std::span<std::uint8_t const> bytes);
    // The lower-case hex text of everything fed; leaves the state none. Never
    // called on the none state (it gives an empty text there).
    std::string finish_hex();

private:
    struct State;
    RunningDigest();
    std::unique_ptr<State> m_state;
};

} // namespace korvel_net::download
