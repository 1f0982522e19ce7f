# One planet baked at the largest face size on the machine's Vulkan driver.
if(TARGET test_support)
  tervanix_bench(planet_bake planet_bake.cpp DEPS engine sim test_support)
endif()
