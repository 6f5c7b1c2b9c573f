#include "vellaio/archive/entry_names.hpp"

#include <korvel_common/paths.hpp>

namespace vellaio::archive {

namespace {

// The file stem of the last component, or the whole text when it has none.
std::string stem_or_keep(std::string const& name)
{
    return korvel_common::paths::file_stem(korvel_common::paths::Path(name)).value_or(name);
}

} // namespace

std::string archive_stem(std::string_view name)
{
    std::string stem = stem_or_keep(std::string(name));
    if (stem.size() >= 4 && stem.ends_with(".tar"))
        stem = stem_or_keep(stem);
    return stem;
}

bool is_nested_jar_entry(std::string_view name)
{
    return name.size() >= 14 && name.ends_with(".jar") &&
           (name.starts_with("META-INF/jars/") || name.starts_with("META-INF/jarjar/"));
}

bool is_meta_inf_entry(std::string_view name) { return name.starts_with("META-INF"); }

} // namespace vellaio::archive
