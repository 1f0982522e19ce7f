tervanix_bench(mixer ${CMAKE_CURRENT_LIST_DIR}/mixer.cpp DEPS platform_audio)
