#include "quorvane/api/modded/processor.hpp"

namespace quorvane::api::modded {

using json::Record;
using json::Value;
using Json = nlohmann::ordered_json;

Processor read_processor(Value const& value)
{
    Record record(value, {"jar", "classpath", "args", "outputs", "sides"});
    Processor processor;
    processor.jar = record.required_string(0);
    processor.classpath = record.required(1).string_list();
    processor.args = record.required(2).string_list();
    if (auto outputs = record.optional(3))
        processor.outputs = outputs->string_map<std::string>([](Value const& v) { return v.string(); });
    if (auto sides = record.optional(4))
        processor.sides = sides->string_list();
    processor.extra = record.take_extra();
    return processor;
}

SidedDataEntry read_sided_data_entry(Value const& value)
{
    Record record(value, {"client", "server"});
    SidedDataEntry entry;
    entry.client = record.required_string(0);
    entry.server = record.required_string(1);
    entry.extra = record.take_extra();
    return entry;
}

Json to_json(Processor const& processor)
{
    Json object = Json::object();
    object["jar"] = processor.jar;
    object["classpath"] = processor.classpath;
    object["args"] = processor.args;
    if (processor.outputs)
        object["outputs"] = *processor.outputs;
    if (processor.sides)
        object["sides"] = *processor.sides;
    json::append_extra(object, processor.extra);
    return object;
}

Json to_json(SidedDataEntry const& entry)
{
    Json object = Json::object();
    object["client"] = entry.client;
    object["server"] = entry.server;
    json::append_extra(object, entry.extra);
    return object;
}

} // namespace quorvane::api::modded
