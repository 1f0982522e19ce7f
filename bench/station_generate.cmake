# Procedural station growth, as the asset loader runs it for every station of
# a zone.
tervanix_bench(station_generate station_generate.cpp DEPS station_exterior)
