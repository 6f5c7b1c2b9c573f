# Turns a binary file into a C++ source holding its bytes:
# cmake -DINPUT=<file> -DOUTPUT=<source> -P embed.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from JavaInfo.java; do not edit.\n#include <cstddef>\n#include <cstdint>\n#include <span>\n\nnamespace korvel_java::checker::detail {\n\nstatic constexpr std::uint8_t java_info_bytes[${byte_count}] = {${bytes}};\n\nstd::span<std::uint8_t const> java_info_class()\n{\n    return java_info_bytes;\n}\n\n} // namespace korvel_java::checker::detail\n")
