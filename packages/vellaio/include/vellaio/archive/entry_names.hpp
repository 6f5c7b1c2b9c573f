#pragma once

// Pure helpers over archive and entry names; none touches the file system.

#include <string>
#include <string_view>

namespace vellaio::archive {

// The name of a downloaded archive without its archive extensions:
// "runtime.zip" and "runtime.tar.gz" both give "runtime", "a.tar.tar.gz" gives "a.tar".
std::string archive_stem(std::string_view name);

// Whether an entry is a jar carried inside another jar: a name ending ".jar"
// under "META-INF/jars/" or "META-INF/jarjar/" (byte-wise, case-sensitive).
bool is_nested_jar_entry(std::string_view name);

// The game install's filter: every entry whose name begins with "META-INF"
// (a plain prefix, so "META-INFO.txt" too).
bool is_meta_inf_entry(std::string_view name);

} // namespace vellaio::archive
