# The in-world frame with 500 interpolated ships, without GPU work.
tervanix_bench(client_frame client_frame.cpp DEPS client_play client_hud client_ui)
target_compile_definitions(client_frame PRIVATE TERVANIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
