#pragma once
// The Universe Economy window's own state, kept by the play state for the
// whole play session, and the name index its tables read. The window itself
// is in economy_debug_ui.h; this header stays free of the UI toolkit so the
// play state can hold the state without pulling the window in.
//
//     EconomyDebugState state;                     // closed, Overview, no filter
//     refresh_economy_name_index(state.names, sample); // once a frame

#include "net/economy_diagnostics.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tervanix::client::economy {

enum class EconomyDebugTab : uint8_t { Overview, Nodes, Orders, Logistics, Conservation };
inline constexpr EconomyDebugTab economy_debug_tabs[] = { EconomyDebugTab::Overview, EconomyDebugTab::Nodes,
    EconomyDebugTab::Orders, EconomyDebugTab::Logistics, EconomyDebugTab::Conservation };
// "Overview", "Nodes", "Orders", "Logistics", "Conservation".
std::string_view economy_debug_tab_text(EconomyDebugTab tab);

// `text` with the ASCII letters A-Z lower-cased and every other byte kept:
// the node filter and the names it searches.
std::string ascii_lower(std::string_view text);

// Hashes text keys so a commodity id can be looked up by string_view.
struct EconomyTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
};

// The sample's catalogue lists by id, so a table looks a name up without
// scanning a list per cell. Each id keeps the first row that carries it, as
// a scan in list order would find it. Names are held display-safe; the
// lower-case forms serve the node filter.
struct EconomyNameIndex {
    // The sample the index was built from: rebuilt when the held sample is
    // another object or carries another sequence.
    const net::EconomyDiagnosticsSnapshot* built_for = nullptr;
    uint64_t sequence = 0;
    std::unordered_map<uint32_t, std::string> zones;
    std::unordered_map<uint32_t, std::string> zones_lower;
    std::unordered_map<std::string, std::string, EconomyTextHash, std::equal_to<>> commodities;
    std::unordered_map<uint64_t, size_t> nodes; // the row in `nodes` of the first node with the id
    std::vector<std::string> node_names;        // per row of `nodes`
    std::vector<std::string> node_names_lower;  // per row, ASCII letters lower-cased
    std::vector<std::string> node_ids;          // per row, the id in decimal
};

struct EconomyDebugState {
    std::optional<net::EconomyNodeId> selected_node; // the Nodes tab's detail column
    std::string filter;                              // the Nodes tab's filter, as typed
    std::optional<std::chrono::steady_clock::time_point> last_request;
    bool open = false;
    EconomyDebugTab tab = EconomyDebugTab::Overview;
    EconomyNameIndex names;
};

// Requests go out at most this often while the window is open.
inline constexpr std::chrono::seconds economy_request_interval { 2 };

// The per-frame toggle and request cadence. F4 pressed while the game window
// has focus flips `open`; opening clears `last_request`. While open, a request
// is due when none was sent or 2 whole seconds have passed since the last (a
// clock that went backwards counts as no time). Returns the sequence to ask
// with (`held_sequence`) when a request is due, and stamps `last_request`.
std::optional<uint64_t> advance_economy_requests(EconomyDebugState& state, bool f4_pressed_with_focus,
    std::chrono::steady_clock::time_point now, uint64_t held_sequence);

// Rebuilds the index when `sample` is not the one it was built from.
const EconomyNameIndex& refresh_economy_name_index(EconomyNameIndex& index, const net::EconomyDiagnosticsSnapshot& sample);

} // namespace tervanix::client::economy
