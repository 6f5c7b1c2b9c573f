#pragma once

// Writes small ZIP archives byte by byte for tests, including the hostile
// shapes a real writer refuses to make: wrong CRCs and sizes, bad signatures,
// split-archive end records, unknown methods, forced ZIP64 records.

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Fixtures name only the fields that matter to them.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vellaio::archive::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes deflate_raw(std::string const& data)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::uint32_t crc_of(std::string const& data)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<Bytef const*>(data.data()), static_cast<uInt>(data.size())));
}

struct EntryPlan {
    std::string name;
    std::string data;
    std::uint16_t method = 0; // 0 stored, 8 deflate; anything else is written with the data as is
    bool utf8_flag = false;
    std::optional<std::string> unicode_path; // an Info-ZIP Unicode Path extra field
    std::optional<std::uint32_t> crc;         // a wrong CRC-32
    std::optional<std::uint64_t> declared;    // a wrong uncompressed size
    std::optional<Bytes> compressed;          // the stored data bytes, as given
    bool bad_local_signature = false;
};

class ZipBuilder {
public:
    ZipBuilder& add(EntryPlan plan)
    {
        m_entries.push_back(std::move(plan));
        return *this;
    }
    ZipBuilder& add(std::string name, std::string data, std::uint16_t method = 0)
    {
        return add(EntryPlan{.name = std::move(name), .data = std::move(data), .method = method});
    }
    ZipBuilder& zip64(bool on = true) { m_zip64 = on; return *this; }
    ZipBuilder& split(bool on = true) { m_split = on; return *this; }
    ZipBuilder& comment(std::string text) { m_comment = std::move(text); return *this; }
    ZipBuilder& bad_central_signature_at(std::size_t index) { m_bad_central = index; return *this; }

    Bytes build() const
    {
        Bytes out;
        Bytes central;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            auto const& e = m_entries[i];
            Bytes data = e.compressed ? *e.compressed
                         : e.method == 8 ? deflate_raw(e.data)
                                         : Bytes(e.data.begin(), e.data.end());
            std::uint32_t const crc = e.crc.value_or(crc_of(e.data));
            std::uint64_t const size = e.declared.value_or(e.data.size());
            std::uint64_t const offset = out.size();
            std::uint16_t const flags = e.utf8_flag ? 0x0800 : 0;
            Bytes extra;
            if (m_zip64) {
                put16(extra, 0x0001);
                put16(extra, 24);
                put64(extra, size);
                put64(extra, data.size());
                put64(extra, offset);
            }
            if (e.unicode_path) {
                put16(extra, 0x7075);
                put16(extra, static_cast<std::uint16_t>(5 + e.unicode_path->size()));
                extra.push_back(1);
                put32(extra, crc_of(e.name));
                extra.insert(extra.end(), e.unicode_path->begin(), e.unicode_path->end());
            }
            std::uint32_t const small_size = m_zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size);
            std::uint32_t const small_comp = m_zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size());
            // Local header.
            put32(out, e.bad_local_signature ? 0x08074B50 : 0x04034B50);
            put16(out, m_zip64 ? 45 : 20);
            put16(out, flags);
            put16(out, e.method);
            put32(out, 0);
            put32(out, crc);
            put32(out, small_comp);
            put32(out, small_size);
            put16(out, static_cast<std::uint16_t>(e.name.size()));
            put16(out, static_cast<std::uint16_t>(extra.size()));
            out.insert(out.end(), e.name.begin(), e.name.end());
            out.insert(out.end(), extra.begin(), extra.end());
            out.insert(out.end(), data.begin(), data.end());
            // Central record.
            put32(central, m_bad_central == i ? 0x12345678 : 0x02014B50);
            put16(central, 0x031E);
            put16(central, m_zip64 ? 45 : 20);
            put16(central, flags);
            put16(central, e.method);
            put32(central, 0);
            put32(central, crc);
            put32(central, small_comp);
            put32(central, small_size);
            put16(central, static_cast<std::uint16_t>(e.name.size()));
            put16(central, static_cast<std::uint16_t>(extra.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put32(central, e.name.ends_with('/') ? 0x41ED0010 : 0x81A40000);
            put32(central, m_zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
            central.insert(central.end(), e.name.begin(), e.name.end());
            central.insert(central.end(), extra.begin(), extra.end());
        }
        std::uint64_t const cd_offset = out.size();
        out.insert(out.end(), central.begin(), central.end());
        std::uint64_t const count = m_entries.size();
        if (m_zip64) {
            std::uint64_t const zip64_at = out.size();
            put32(out, 0x06064B50);
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, 0);
            put32(out, 0);
            put64(out, count);
            put64(out, count);
            put64(out, central.size());
            put64(out, cd_offset);
            put32(out, 0x07064B50);
            put32(out, 0);
            put64(out, zip64_at);
            put32(out, 1);
        }
        put32(out, 0x06054B50);
        put16(out, m_split ? 1 : 0);
        put16(out, 0);
        put16(out, m_zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
        put16(out, m_zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
        put32(out, m_zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
        put32(out, m_zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
        put16(out, static_cast<std::uint16_t>(m_comment.size()));
        out.insert(out.end(), m_comment.begin(), m_comment.end());
        return out;
    }

    void write(std::filesystem::path const& path) const
    {
        auto const bytes = build();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    static void put16(Bytes& b, std::uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); }
    static void put32(Bytes& b, std::uint32_t v) { put16(b, v & 0xFFFF); put16(b, static_cast<std::uint16_t>(v >> 16)); }
    static void put64(Bytes& b, std::uint64_t v) { put32(b, v & 0xFFFFFFFF); put32(b, static_cast<std::uint32_t>(v >> 32)); }

    std::vector<EntryPlan> m_entries;
    bool m_zip64 = false;
    bool m_split = false;
    std::string m_comment;
    std::optional<std::size_t> m_bad_central;
};

} // namespace vellaio::archive::testing
