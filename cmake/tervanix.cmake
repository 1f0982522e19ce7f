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
# batched target gains only where nearly every batch reads the same heavy
# headers: building the header costs about three times parsing it, and loading
# one of several hundred megabytes still costs each batch a few seconds (the
# client's tests: 17 s of parsing against 3 s of loading, in 22 batches).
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

# tervanix_test_optimisation(<target>)
# A test program's own code (its cases, fixtures and scripts) is compiled with
# -Og in the optimised builds: -O2 buys those lines nothing a test can feel,
# while its optimiser takes about two fifths of their compile time, and they
# are most of the build. The code under test keeps the build's flags, as it
# lives in the libraries, and so does the test universe and its support.
# Templates and inline functions of the libraries' headers (the codec's
# readers and writers, the channels) are compiled into each test program,
# though, at the program's level: a program whose tests are to run those at
# the level the client ships with is made OPTIMISED (see tervanix_tests).
function(tervanix_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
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

# Cores a test that opens a window may use. Such a test renders every frame on
# the software rasterizer, whose threads default to one per core, and its
# scripted walks and fights need a few frames a second: an on-foot frame costs
# the rasterizer seconds of CPU time, and two such tests side by side, each
# with a thread per core, once brought a two-core machine under a frame a
# second. So ctest counts each of them as this many processors (on a machine
# with fewer cores, ctest lets it have the whole machine) and the rasterizer
# gets as many threads. The default is half the cores this configure may use
# (nproc counts those left to it by taskset or a container), at least one: a
# window run with a rasterizer thread per core of the machine spends much of
# its time waiting on its server, its display and its script, while one with
# a thread per core of its own half keeps its frame rate beside another, so
# two of them side by side, a core each on a two-core machine, finish the
# suite's window runs in a good deal less time. Left empty, it follows the
# machine at each configure.
execute_process(COMMAND nproc OUTPUT_VARIABLE tervanix_usable_cores OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT tervanix_usable_cores MATCHES "^[0-9]+$")
  cmake_host_system_information(RESULT tervanix_usable_cores QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(TERVANIX_WINDOW_CORES "" CACHE STRING "Cores ctest reserves for each test that opens a window, and its rasterizer threads (empty: half the usable cores)")
set(tervanix_window_cores ${TERVANIX_WINDOW_CORES})
if(NOT tervanix_window_cores MATCHES "^[1-9][0-9]*$")
  math(EXPR tervanix_window_cores "${tervanix_usable_cores} / 2")
  if(tervanix_window_cores LESS 1)
    set(tervanix_window_cores 1)
  endif()
endif()
# ctest starts the tests of the greatest cost first: the window runs, the
# longest of the suite by far, go first, two at a time, and the many short
# tests fill the cores beside and after them. (Once ctest has timed a run it
# goes by the times it kept instead.)
set(tervanix_window_cost 100)

# tervanix_window_budget(<test>... ENVIRONMENT <VAR=value>...)
# Gives tests that open a window (added with add_test) their cores.
set(tervanix_window_environment LP_NUM_THREADS=${tervanix_window_cores} TERVANIX_WINDOW_CORES=${tervanix_window_cores})
function(tervanix_window_budget)
  cmake_parse_arguments(ARG "" "" "ENVIRONMENT" ${ARGN})
  set(environment ${ARG_ENVIRONMENT} ${tervanix_window_environment})
  set_tests_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES PROCESSORS ${tervanix_window_cores}
    COST ${tervanix_window_cost} ENVIRONMENT "${environment}")
endfunction()

# tervanix_tests(<name> LABEL <label> [DEPS <targets>...] [ENVIRONMENT <VAR=value>...]
#                [WHOLE_SUITES <suite>...] [WINDOW_SUITES <suite>...] [SOLE_WINDOW_SUITES <suite>...]
#                [PRECOMPILE <header>...] [OPTIMISED])
# One GoogleTest executable from every .cpp in the calling folder; its cases are
# registered with ctest under the label of the top-level folder they test.
# ctest runs each case as a process of its own, so a suite whose fixture is
# costly to set up once per process (a cook, a GPU device, a baked scene) is
# named in WHOLE_SUITES and runs as one ctest test named after it, which sets it
# up once for all its cases. The suites whose cases open a window are named in
# WINDOW_SUITES and get TERVANIX_WINDOW_CORES each; any other case that starts
# an Xvfb server fails, saying so. Those of them also named in
# SOLE_WINDOW_SUITES take every core, one at a time: scripts that do not yet
# hold at the frame rate a window drawn beside another gets. A program whose sources compile one by one
# can name the headers they share in PRECOMPILE (see tervanix_precompile). An
# OPTIMISED program is compiled with the build's own flags throughout (see
# tervanix_test_optimisation).
function(tervanix_tests name)
  cmake_parse_arguments(ARG "OPTIMISED" "LABEL" "DEPS;ENVIRONMENT;WHOLE_SUITES;WINDOW_SUITES;SOLE_WINDOW_SUITES;PRECOMPILE" ${ARGN})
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
  if(NOT ARG_OPTIMISED)
    tervanix_test_optimisation(${name})
  endif()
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
    set_tests_properties(${suite} PROPERTIES LABELS ${ARG_LABEL})
    if(suite IN_LIST ARG_WINDOW_SUITES)
      tervanix_window_budget(${suite} ENVIRONMENT ${ARG_ENVIRONMENT})
    else()
      set(environment ${ARG_ENVIRONMENT} TERVANIX_WINDOW_CORES=0)
      set_tests_properties(${suite} PROPERTIES ENVIRONMENT "${environment}")
    endif()
    list(APPEND whole_suites_filter "${suite}.*")
  endforeach()
  if(whole_suites_filter)
    list(JOIN whole_suites_filter ":" whole_suites_filter)
    set(whole_suites_filter TEST_FILTER "-${whole_suites_filter}")
  endif()
  gtest_discover_tests(${name} ${whole_suites_filter}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_TIMEOUT 60)
  # The discovered cases' environment and cores are set once ctest has read
  # them (a list does not pass through the discovery's PROPERTIES): ctest
  # reads this file after the discovered list, which it names ${name}_TESTS.
  # TERVANIX_WINDOW_CORES=0 tells a case that no cores were set aside for a
  # window.
  set(window_pattern "^$")
  if(ARG_WINDOW_SUITES)
    list(JOIN ARG_WINDOW_SUITES "|" window_pattern)
    # A value-parameterised case is named <instantiation>/<suite>.<case>/<n>.
    set(window_pattern "^([^/.]*/)?(${window_pattern})[.]")
  endif()
  set(sole_pattern "^$")
  if(ARG_SOLE_WINDOW_SUITES)
    list(JOIN ARG_SOLE_WINDOW_SUITES "|" sole_pattern)
    set(sole_pattern "^([^/.]*/)?(${sole_pattern})[.]")
  endif()
  set(plain_environment ${ARG_ENVIRONMENT} TERVANIX_WINDOW_CORES=0)
  set(window_environment ${ARG_ENVIRONMENT} ${tervanix_window_environment})
  set(sole_environment ${ARG_ENVIRONMENT} LP_NUM_THREADS=${tervanix_usable_cores} TERVANIX_WINDOW_CORES=${tervanix_usable_cores})
  set(budget_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_budget.cmake")
  file(WRITE "${budget_file}"
    "foreach(test IN LISTS ${name}_TESTS)\n"
    "  if(test MATCHES \"${sole_pattern}\")\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES PROCESSORS ${tervanix_usable_cores} COST ${tervanix_window_cost}\n"
    "      ENVIRONMENT \"${sole_environment}\")\n"
    "  elseif(test MATCHES \"${window_pattern}\")\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES PROCESSORS ${tervanix_window_cores} COST ${tervanix_window_cost}\n"
    "      ENVIRONMENT \"${window_environment}\")\n"
    "  else()\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${plain_environment}\")\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${budget_file}")
endfunction()
