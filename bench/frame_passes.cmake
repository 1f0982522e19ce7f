# The CPU and wall time of each stage of a 1600 x 900 frame, offscreen on the
# machine's Vulkan driver.
if(TARGET test_support)
  tervanix_bench(frame_passes frame_passes.cpp DEPS engine test_support)
endif()
