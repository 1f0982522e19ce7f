# 256 characters stepping at the fixed tick in one fixture room.
tervanix_bench(character_step character_step.cpp DEPS character)
