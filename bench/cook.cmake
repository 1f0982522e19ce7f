# The whole asset cook, from the game data folder to a written asset set.
if(TARGET test_support)
  tervanix_bench(cook cook.cpp DEPS asset_cook test_support)
  target_compile_definitions(cook PRIVATE TERVANIX_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
endif()
