#pragma once
// The Universe Economy window: a read-only view of the server's economy
// sample, opened with F4 in the world. The play frame's hook toggles it and
// times the sample requests (advance_economy_requests, economy_debug_state.h),
// then calls show_universe_economy with the held sample every frame.
//
//     if (auto sequence = advance_economy_requests(state, f4, now, held.sequence))
//         send(RequestEconomyDiagnostics { *sequence });
//     show_universe_economy(ui, held, state);

#include "client/economy/economy_debug_state.h"

struct ImGuiContext;

namespace tervanix::client::economy {

struct EconomyWindowDrawn;

inline constexpr const char* economy_window_title = "Universe Economy";
// The toolkit's name of the window: the title shown, the id kept.
inline constexpr const char* economy_window_name = "Universe Economy###universe_economy_diagnostics";

// The window's first size on a screen of `screen` points and the smallest it
// may be resized to, in points.
struct EconomyWindowSize {
    float default_width = 0, default_height = 0;
    float min_width = 0, min_height = 0;
    bool operator==(const EconomyWindowSize&) const = default;
};
EconomyWindowSize economy_window_size(float screen_width, float screen_height);

// Draws the window while it is open; its close button closes it. `drawn`,
// when given, receives what the frame drew.
void show_universe_economy(ImGuiContext* ui, const net::EconomyDiagnosticsSnapshot& sample, EconomyDebugState& state,
    EconomyWindowDrawn* drawn = nullptr);

// The window's content: header, tab strip, the waiting notice, the page.
void show_economy_page(const net::EconomyDiagnosticsSnapshot& sample, EconomyDebugState& state);
// "Sample #7 | tick 900 | planning cycle 3 | unix 1700000000000 ms | bounded projection".
void show_economy_sample_header(const net::EconomyDiagnosticsSnapshot& sample);
void show_economy_tab_strip(EconomyDebugTab& tab);
void show_economy_tab_body(const net::EconomyDiagnosticsSnapshot& sample, EconomyDebugState& state);

} // namespace tervanix::client::economy
