#pragma once
// The body of the party HUD's area in the top-left corner: the "CREW LINK"
// roster frame and the pending invite frame stacked in a 248-point column,
// and the member count at the right end of the roster's header. The roster's
// rows and the invite's contents belong to the party HUD, which hands them in
// as bodies.
//
//     if (begin_ui_area(party_hud_area_id, { 0, 0 }, party_hud_offset))
//         show_party_hud_panels(party.has_value(), invite.has_value(), roster_body, invite_body);
//     end_ui_area();
//     // in the roster's header, after the title:
//     ImGui::SameLine(); show_crew_link_count(party->members.size());

#include <imgui.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tervanix::client {

inline constexpr std::string_view party_hud_area_id = "party_hud";
inline const ImVec2 party_hud_offset { 12, 12 }; // from the screen's top-left corner
inline constexpr float party_hud_width = 248;
// Between the roster and the invite frame when both show.
inline constexpr float party_hud_gap = 8;

// The roster frame (no inner margin) while in a party, then the invite frame
// (margin 8) while an invite is pending, 8 points apart when both show.
void show_party_hud_panels(bool party_present, bool invite_pending, const std::function<void()>& roster_body,
    const std::function<void()>& invite_body);

// "{:02} LINKED": 3 members read "03 LINKED", 12 read "12 LINKED".
std::string crew_link_count_text(size_t member_count);
// At the right edge of the row: 8 points, the count in mono-medium 8.5 in
// text_muted, then leftwards a 7 x 7 spot with a green dot of radius 2.5.
void show_crew_link_count(size_t member_count);

} // namespace tervanix::client
