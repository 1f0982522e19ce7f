# Headless bots at scale against the test server, which runs as its own process.
tervanix_bench(bots bots.cpp DEPS client_core test_universe)
add_dependencies(bots tervanix-test-server)
target_compile_definitions(bots PRIVATE TERVANIX_TEST_SERVER_EXE="$<TARGET_FILE:tervanix-test-server>")
