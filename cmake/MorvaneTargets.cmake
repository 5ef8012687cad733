# Sources of a target compile in batches, each batch one translation unit, so the shared headers
# are parsed once per batch instead of once per file. Files of a target therefore share their
# file-local names (anonymous namespaces, static functions) within a batch: keep them unique in
# the folder. The batch is small enough that an edit recompiles only a few neighbours.
function(morvane_unity name)
  if(MORVANE_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MORVANE_UNITY_BATCH})
    # A .cpp included into the batch counts as a header to g++, which then flags each of its
    # classes holding a type from the file's own anonymous namespace; in a source file that is fine.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    # Boost.Asio and standalone Asio define the same global names, so a file on Boost's compiles
    # alone.
    get_target_property(sources ${name} SOURCES)
    foreach(source ${sources})
      file(STRINGS ${source} boost_asio REGEX "#include <boost/(asio|beast)")
      if(boost_asio)
        set_source_files_properties(${source} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# One static library per top-level folder; sources are picked up from the folder tree so adding a
# file needs no CMake edit. Includes are rooted at the repository: #include "engine/frame_loop.h".
#   morvane_library(NAME FOLDER [PUBLIC deps...] [PRIVATE deps...])
function(morvane_library name folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    morvane_unity(${name})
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
  morvane_unity(${name})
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
