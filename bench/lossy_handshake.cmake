# Handshakes and welcomes of many clients through the lossy relay, under the client's limits.
find_package(CLI11 REQUIRED)
tervanix_bench(lossy_handshake lossy_handshake.cpp DEPS client_core test_support CLI11::CLI11)
