# tervanix_embed_text(<target> <input file> <C++ name> <namespace>)
# Carries a text file inside the program: at build time the file becomes a
# source of <target> defining `const std::string_view <name>` (declared by the
# caller in <namespace>) over the file's exact bytes. The file is read again
# whenever it changes.
function(tervanix_embed_text target input name namespace)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name} -DNAMESPACE=${namespace}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  # Every generated file names its bytes alike; each compiles alone.
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Script mode: writes OUTPUT from INPUT.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED INPUT)
  file(READ ${INPUT} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  file(WRITE ${OUTPUT}
    "// Generated from ${INPUT}; do not edit.\n"
    "#include <string_view>\n"
    "namespace ${NAMESPACE} {\n"
    "namespace {\n"
    "constexpr char bytes[] = { ${bytes} 0 };\n"
    "}\n"
    "extern const std::string_view ${NAME};\n"
    "const std::string_view ${NAME} { bytes, ${size} };\n"
    "}\n")
endif()
