# Helpers shared by every package: one static library per package, one test
# binary per package, warnings on, and the heavy headers precompiled.

set(KORVEL_PCH_HEADERS
  <boost/asio.hpp>
  <boost/asio/experimental/awaitable_operators.hpp>
  <nlohmann/json.hpp>
  <fmt/format.h>
  <expected>
  <filesystem>
  <string>
  <vector>)

function(korvel_warnings target)
  # g++ 12 reports false stringop warnings inside libstdc++'s string code at -O2.
  # It also inlines Asio's recycling frame allocator into longer coroutines and
  # then wrongly pairs that allocator's operator new with the sized operator
  # delete (the pair is Asio's own), in any package that awaits.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-stringop-overflow -Wno-restrict
                         -Wno-mismatched-new-delete)
  if(KORVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# korvel_package(NAME [SOURCES ...] PUBLIC_DEPS ... PRIVATE_DEPS ... [NO_PCH])
# Without SOURCES, every .cpp under src/ is the library, except src/windows/
# (compiled by scripts/check-windows instead).
function(korvel_package name)
  cmake_parse_arguments(ARG "NO_PCH" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
    list(FILTER ARG_SOURCES EXCLUDE REGEX "/src/windows/")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  korvel_warnings(${name})
  if(NOT ARG_NO_PCH)
    target_precompile_headers(${name} PRIVATE ${KORVEL_PCH_HEADERS})
  endif()
endfunction()

# korvel_tests(NAME [SOURCES ...] DEPS ...): one GoogleTest binary registered
# with CTest; without SOURCES, every .cpp under tests/.
function(korvel_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} korvel_testing GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KORVEL_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/../shared/fixtures/real"
    KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  korvel_warnings(${name})
  target_precompile_headers(${name} PRIVATE ${KORVEL_PCH_HEADERS} <gtest/gtest.h>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
