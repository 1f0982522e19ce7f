# The in-world frame with 500 interpolated ships, without GPU work.
tervanix_bench(client_frame client_frame.cpp DEPS client_play)
target_compile_definitions(client_frame PRIVATE TERVANIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
