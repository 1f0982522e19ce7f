# Frames a second the graphical client presents in flight on the software rasteriser under Xvfb.
if(TARGET test_support)
  find_package(PNG REQUIRED)
  tervanix_bench(frame_software frame_software.cpp DEPS client_core client_ui client_play client_hud test_universe PNG::PNG)
  add_dependencies(frame_software cooked_assets)
endif()
