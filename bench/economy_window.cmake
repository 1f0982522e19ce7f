# One frame of the Universe Economy window over a large synthetic sample, without GPU work.
tervanix_bench(economy_window economy_window.cpp DEPS client_ui)
