# The universe map's graph of the largest allowed catalogue and 1,000 routes over it.
tervanix_bench(universe_catalogue universe_catalogue.cpp DEPS client_maps)
