# The on-foot frame over a player-station interior of 192 cells with 8 actors, no GPU.
tervanix_bench(on_foot_frame on_foot_frame.cpp DEPS client_core)
