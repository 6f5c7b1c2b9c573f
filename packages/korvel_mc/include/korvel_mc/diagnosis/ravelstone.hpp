#pragma once

// Reading the crash-signature document from JSON text: its list of fixes, its
// list of fix types and its default fix type. The records of the two lists
// belong to the crash diagnosis, which hands in their list readers.

#include <quorvane/json/strict_reader.hpp>

#include <cstdint>
#include <vector>

namespace korvel_mc::diagnosis {

template<typename Fix, typename FixType>
struct Ravelstone {
    std::vector<Fix> fixes;
    std::vector<FixType> fixtypes;
    std::uint64_t default_fix_type = 0;
};

// The object form with the keys "fixes", "fixtypes" and "default_fix_type"
// (each optional, none twice), or an array of up to three elements in that
// order. A list reader gets the list's value and refuses anything but an array.
template<typename Fix, typename FixType, typename ReadFixes, typename ReadFixTypes>
quorvane::json::Decoded<Ravelstone<Fix, FixType>> parse_document(std::string_view text, ReadFixes&& read_fixes,
                                                                 ReadFixTypes&& read_fixtypes)
{
    using quorvane::json::Value;
    return quorvane::json::decode<Ravelstone<Fix, FixType>>(text, [&](Value const& root) {
        Ravelstone<Fix, FixType> document;
        std::optional<Value> slots[3];
        if (root.is_array()) {
            auto elements = root.elements();
            if (elements.size() > 3)
                root.fail(fmt::format("invalid length {}, expected at most 3 elements", elements.size()));
            for (std::size_t i = 0; i < elements.size(); ++i)
                slots[i] = elements[i];
            return read_slots(document, slots, read_fixes, read_fixtypes);
        }
        quorvane::json::Record record(root, {"fixes", "fixtypes", "default_fix_type"}, quorvane::json::KeepUnknown::No);
        for (std::size_t i = 0; i < 3; ++i)
            slots[i] = record.present(i);
        return read_slots(document, slots, read_fixes, read_fixtypes);
    });
}

template<typename Document, typename ReadFixes, typename ReadFixTypes>
Document read_slots(Document& document, std::optional<quorvane::json::Value> const (&slots)[3], ReadFixes& read_fixes,
                    ReadFixTypes& read_fixtypes)
{
    if (slots[0])
        document.fixes = read_fixes(*slots[0]);
    if (slots[1])
        document.fixtypes = read_fixtypes(*slots[1]);
    if (slots[2])
        document.default_fix_type = slots[2]->u64();
    return std::move(document);
}

} // namespace korvel_mc::diagnosis
