tervanix_bench(wire wire.cpp DEPS net)

# The peer the wire codec is measured against: Protocol Buffers, bench only.
find_package(Protobuf REQUIRED)
set(wire_proto_dir ${CMAKE_CURRENT_BINARY_DIR}/wire_proto)
add_custom_command(
  OUTPUT ${wire_proto_dir}/wire_zone.pb.cc ${wire_proto_dir}/wire_zone.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${wire_proto_dir}
  COMMAND protobuf::protoc --cpp_out=${wire_proto_dir} -I ${CMAKE_CURRENT_SOURCE_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/wire_zone.proto
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wire_zone.proto
  VERBATIM)
set_source_files_properties(${wire_proto_dir}/wire_zone.pb.cc PROPERTIES COMPILE_OPTIONS "-w")
target_sources(wire PRIVATE ${wire_proto_dir}/wire_zone.pb.cc)
target_include_directories(wire PRIVATE ${wire_proto_dir})
target_link_libraries(wire PRIVATE protobuf::libprotobuf)
