# The CPU side of a frame: culling, batching, packing, uploads and command
# recording for 2,000 rigid instances over 50 meshes.
if(TARGET test_support)
  tervanix_bench(render_frame render_frame.cpp DEPS engine test_support)
endif()
