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
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(tervanix::${name} ALIAS ${name})
endfunction()

# tervanix_tests(<name> LABEL <label> [DEPS <targets>...] [ENVIRONMENT <VAR=value>...])
# One GoogleTest executable from every .cpp in the calling folder; its cases are
# registered with ctest under the label of the top-level folder they test.
function(tervanix_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TERVANIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TERVANIX_BUILD_DIR="${PROJECT_BINARY_DIR}"
    TERVANIX_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${ARG_ENVIRONMENT}"
    DISCOVERY_TIMEOUT 60)
endfunction()
