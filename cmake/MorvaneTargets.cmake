# One static library per top-level folder; sources are picked up from the folder tree so adding a
# file needs no CMake edit. Includes are rooted at the repository: #include "engine/frame_loop.h".
#   morvane_library(NAME FOLDER [PUBLIC deps...] [PRIVATE deps...])
function(morvane_library name folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    # A folder that has no code yet still offers its target, so dependents link unchanged.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC} ${ARG_PRIVATE})
  endif()
endfunction()

# A GoogleTest executable made of every .cpp below tests/<folder>; each test is its own CTest entry.
function(morvane_tests name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} morvane_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    MORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Every test file parses GoogleTest and the same standard headers: parse them once per suite.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <string> <vector> <map> <memory>
                            <functional> <filesystem> <optional> <chrono> <thread>)
  # g++ 12 reports std::string copies as out of bounds once the headers come precompiled (a
  # known false positive of that release); tests only.
  target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 180 ENVIRONMENT "MORVANE_BIN=${CMAKE_BINARY_DIR}/bin/morvane")
endfunction()

# A Google Benchmark program under build/bench/.
function(morvane_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
