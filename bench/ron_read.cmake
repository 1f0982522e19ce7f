# RON reader into typed records versus nlohmann-json parse + from_json on the same data.
find_package(nlohmann_json REQUIRED)
tervanix_bench(ron_read ron_read.cpp DEPS platform_ron nlohmann_json::nlohmann_json)
