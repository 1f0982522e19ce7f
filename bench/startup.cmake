# The graphical client's start to its first in-world frame, under Xvfb against the test universe.
if(TARGET test_support)
  tervanix_bench(startup startup.cpp DEPS client_core client_ui client_play client_hud test_universe)
  add_dependencies(startup cooked_assets)
endif()
