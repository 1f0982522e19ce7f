# The graphical client in flight under Xvfb for minutes: the growth of its resident memory.
if(TARGET test_support)
  tervanix_bench(flight_soak flight_soak.cpp DEPS client_core client_ui client_play client_hud test_universe)
  add_dependencies(flight_soak cooked_assets)
endif()
