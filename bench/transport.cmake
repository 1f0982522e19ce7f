tervanix_bench(transport transport.cpp DEPS net test_support)
