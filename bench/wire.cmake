tervanix_bench(wire wire.cpp DEPS net)
