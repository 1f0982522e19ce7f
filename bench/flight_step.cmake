# One predicted step (flight, turret aiming) for a fleet of ships.
tervanix_bench(flight_step flight_step.cpp DEPS sim)
