#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvane::testing {

inline std::string read_fixture(std::string const& relative)
{
    std::ifstream in(std::filesystem::path(KORVEL_FIXTURES_DIR) / relative, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace quorvane::testing
