# The asset store from request to installed against a plain read of the same
# files, on a set the test writers generate.
if(TARGET test_support)
  tervanix_bench(asset_load asset_load.cpp DEPS engine test_support)
endif()
