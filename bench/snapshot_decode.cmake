tervanix_bench(snapshot_decode snapshot_decode.cpp DEPS net test_support)
# Decoding, joining and dequantizing a snapshot split into four datagrams.
tervanix_bench(snapshot_pipeline snapshot_pipeline.cpp DEPS net test_support)
