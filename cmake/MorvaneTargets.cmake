# Whether a file includes Boost.Asio or Beast, or one of the project headers in `known` that do.
function(morvane_includes_boost file known out)
  file(STRINGS ${file} includes REGEX "#include [<\"]")
  foreach(line ${includes})
    if(line MATCHES "#include <boost/(asio|beast)")
      set(${out} ON PARENT_SCOPE)
      return()
    elseif(line MATCHES "#include \"([^\"]+)\"")
      list(FIND known "${CMAKE_MATCH_1}" found)
      if(NOT found EQUAL -1)
        set(${out} ON PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

# The project's headers (by include path) that pull in Boost.Asio or Beast, directly or through
# another such header; worked out once per configure.
function(morvane_boost_headers out)
  get_property(known GLOBAL PROPERTY MORVANE_BOOST_HEADERS SET)
  if(NOT known)
    file(GLOB_RECURSE headers RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/engine/*.h ${CMAKE_SOURCE_DIR}/luabind/*.h ${CMAKE_SOURCE_DIR}/sdk/*.h
         ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/tools/*.h ${CMAKE_SOURCE_DIR}/tests/*.h
         ${CMAKE_SOURCE_DIR}/bench/*.h)
    set(boost "")
    set(changed ON)
    while(changed)
      set(changed OFF)
      foreach(header ${headers})
        list(FIND boost "${header}" seen)
        if(seen EQUAL -1)
          morvane_includes_boost(${CMAKE_SOURCE_DIR}/${header} "${boost}" hit)
          if(hit)
            list(APPEND boost ${header})
            set(changed ON)
          endif()
        endif()
      endforeach()
    endwhile()
    set_property(GLOBAL PROPERTY MORVANE_BOOST_HEADERS "${boost}")
  endif()
  get_property(value GLOBAL PROPERTY MORVANE_BOOST_HEADERS)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Sources of a target compile in batches, each batch one translation unit, so the shared headers
# are parsed once per batch instead of once per file. Files of a target therefore share their
# file-local names (anonymous namespaces, static functions) within a batch: keep them unique in
# the folder. The batch is small enough that an edit recompiles only a few neighbours.
function(morvane_batched_build name)
  if(MORVANE_BATCHED_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MORVANE_BATCH_SIZE})
    # A .cpp included into the batch counts as a header to g++, which then flags each of its
    # classes holding a type from the file's own anonymous namespace; in a source file that is fine.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    # Boost.Asio and standalone Asio define the same global names, so a file on Boost's compiles
    # alone: one that includes Boost.Asio or Beast, or a project header that does.
    morvane_boost_headers(boost_headers)
    get_target_property(sources ${name} SOURCES)
    foreach(source ${sources})
      morvane_includes_boost(${source} "${boost_headers}" on_boost)
      if(on_boost)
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
    morvane_batched_build(${name})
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
  morvane_batched_build(${name})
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
  if(TARGET morvane_test_programs)
    add_dependencies(morvane_test_programs ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 180 ENVIRONMENT "MORVANE_BIN=${CMAKE_BINARY_DIR}/bin/morvane")
endfunction()

# A Google Benchmark program under build/bench/.
function(morvane_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
