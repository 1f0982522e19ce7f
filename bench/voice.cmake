tervanix_bench(voice ${CMAKE_CURRENT_LIST_DIR}/voice.cpp DEPS client_core)
