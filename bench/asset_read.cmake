# Reading and validating a 50 MB mesh file against a plain fread of the same file.
# The test writers make the file, so the benchmark needs the test support library.
if(TARGET test_support)
  tervanix_bench(asset_read asset_read.cpp DEPS assetfmt test_support)
endif()
