# Frames a second the graphical client presents in flight on the software rasteriser under Xvfb.
if(TARGET test_support)
  tervanix_bench(frame_software frame_software.cpp DEPS client_core client_ui client_play client_hud test_support)
  add_dependencies(frame_software cooked_assets)
endif()
