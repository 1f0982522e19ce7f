# One rebake of the interface's font atlas for a chat line's new letters, against the first bake.
tervanix_bench(ui_letters ui_letters.cpp DEPS client_ui)
