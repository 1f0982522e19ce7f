tervanix_bench(snapshot_decode snapshot_decode.cpp DEPS net test_support)
