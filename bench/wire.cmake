tervanix_bench(wire_bench ${CMAKE_CURRENT_LIST_DIR}/wire.cpp DEPS net)
