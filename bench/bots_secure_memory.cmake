# Headless bots in secure mode against the test server (its own process): memory per bot.
tervanix_bench(bots_secure_memory bots_secure_memory.cpp DEPS client_core test_universe)
add_dependencies(bots_secure_memory tervanix-test-server)
target_compile_definitions(bots_secure_memory PRIVATE TERVANIX_TEST_SERVER_EXE="$<TARGET_FILE:tervanix-test-server>")
