# tervanix_unity(<target> [BATCH <n>])
# Compiles the target's sources <n> at a time (8 unless told) when
# TERVANIX_UNITY is on. Most of a unit's compile time goes to the headers it
# shares with its neighbours, so a batch pays for them once. A batch's peak
# memory grows with its size: targets whose files are heavy take smaller
# batches, so that no unit needs much more than 3 GB.
function(tervanix_unity target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH 8)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${TERVANIX_UNITY} UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  if(TERVANIX_UNITY)
    # In a batch the .cpp files are included, so the compiler takes their
    # classes for a header's and warns about every one that holds a type of
    # the file's anonymous namespace; compiled alone they draw no warning.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# tervanix_precompile(<target> [<header>...])
# Precompiles the headers most units of the target share, when TERVANIX_PCH is
# on: the standard library and fmt always, then the target's own heavy headers
# (<system> or repository-relative). For a target whose files compile one by
# one: the engine's units read 180,000 lines of headers (the asset store, Asio)
# before a line of their own, and a precompiled header reads them once. A
# batched target gains nothing from one: loading a header of several hundred
# megabytes costs each batch about what parsing it would.
set(tervanix_standard_pch
  <algorithm> <array> <chrono> <cmath> <cstdint> <cstring> <deque> <filesystem>
  <functional> <limits> <map> <memory> <optional> <set> <span> <string>
  <string_view> <unordered_map> <utility> <variant> <vector> <fmt/format.h>)
function(tervanix_precompile target)
  if(NOT TERVANIX_PCH)
    return()
  endif()
  set(headers "")
  foreach(header ${tervanix_standard_pch} ${ARGN})
    if(NOT header MATCHES "^<")
      set(header "${PROJECT_SOURCE_DIR}/${header}")
    endif()
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# tervanix_library(<name> [DEPS <targets>...])
# One static library per folder, built from every .cpp in the calling folder.
# Sources include each other from the repository root: #include "common/error.h".
function(tervanix_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    tervanix_unity(${name})
    # As in the test programs: a helper that another file of its batch
    # overloads better is left unused, which must fail the build.
    target_compile_options(${name} PRIVATE -Werror=unused-function)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(tervanix::${name} ALIAS ${name})
endfunction()

# tervanix_tests(<name> LABEL <label> [DEPS <targets>...] [ENVIRONMENT <VAR=value>...]
#                [WHOLE_SUITES <suite>...] [PRECOMPILE <header>...])
# One GoogleTest executable from every .cpp in the calling folder; its cases are
# registered with ctest under the label of the top-level folder they test.
# ctest runs each case as a process of its own, so a suite whose fixture is
# costly to set up once per process (a cook, a GPU device, a baked scene) is
# named in WHOLE_SUITES and runs as one ctest test named after it, which sets it
# up once for all its cases. A program whose sources compile one by one can
# name the headers they share in PRECOMPILE (see tervanix_precompile).
function(tervanix_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS;ENVIRONMENT;WHOLE_SUITES;PRECOMPILE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  tervanix_unity(${name})
  # In a batch, every file's anonymous namespace is one namespace: a helper
  # that another file of the batch overloads better takes all the calls, and
  # the file's own helper is left unused. That must fail the build, not the
  # meaning of a test. (Helpers of the same name and parameters clash outright.)
  target_compile_options(${name} PRIVATE -Werror=unused-function)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(ARG_PRECOMPILE)
    tervanix_precompile(${name} <gtest/gtest.h> ${ARG_PRECOMPILE})
  endif()
  target_compile_definitions(${name} PRIVATE
    TERVANIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TERVANIX_BUILD_DIR="${PROJECT_BINARY_DIR}"
    TERVANIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set(whole_suites_filter "")
  foreach(suite ${ARG_WHOLE_SUITES})
    add_test(NAME ${suite} COMMAND ${name} --gtest_filter=${suite}.*)
    set_tests_properties(${suite} PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${ARG_ENVIRONMENT}")
    list(APPEND whole_suites_filter "${suite}.*")
  endforeach()
  if(whole_suites_filter)
    list(JOIN whole_suites_filter ":" whole_suites_filter)
    set(whole_suites_filter TEST_FILTER "-${whole_suites_filter}")
  endif()
  gtest_discover_tests(${name} ${whole_suites_filter}
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${ARG_ENVIRONMENT}"
    DISCOVERY_TIMEOUT 60)
endfunction()
