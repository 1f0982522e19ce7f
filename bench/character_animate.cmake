# 32 on-foot characters posed and skinned for one frame on the CPU, from the cooked rig.
tervanix_bench(character_animate character_animate.cpp DEPS client_core)
add_dependencies(character_animate cooked_assets)
