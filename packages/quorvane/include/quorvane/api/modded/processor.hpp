#pragma once

// Install processors of a loader version and the install data their arguments
// refer to. The records carry the argument conventions ("[coordinate]",
// "{DATA_KEY}") unchanged; the install step resolves them.

#include "quorvane/json/strict_reader.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::api::modded {

using json::Extra;

struct Processor {
    std::string jar;                    // library coordinate of the processor's jar
    std::vector<std::string> classpath; // library coordinates, in order
    std::vector<std::string> args;      // argument templates, in order
    std::optional<std::map<std::string, std::string>> outputs; // carried as read
    std::optional<std::vector<std::string>> sides; // absent: every side; [] runs on none
    Extra extra;
    bool operator==(Processor const&) const = default;
};

struct SidedDataEntry {
    std::string client;
    std::string server;
    Extra extra;
    bool operator==(SidedDataEntry const&) const = default;
};

Processor read_processor(json::Value const& value);
SidedDataEntry read_sided_data_entry(json::Value const& value);
nlohmann::ordered_json to_json(Processor const& processor);
nlohmann::ordered_json to_json(SidedDataEntry const& entry);

} // namespace quorvane::api::modded
