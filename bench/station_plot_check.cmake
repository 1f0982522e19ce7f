# The construction plot check of a player station exterior, as the exterior
# builder runs it on every edit.
tervanix_bench(station_plot_check station_plot_check.cpp DEPS station_exterior)
