/*
 * Draws the party HUD, a roster of member cards and an incoming invitation, and collects the
 * player's clicks as actions for the caller to carry out. show_party_hud opens the area and runs
 * the two panels; each card works out its member's flags once and hands them to the portrait, the
 * info column and the voice button. Most shapes and texts are painted straight at computed
 * positions, which does not move the layout cursor, so each block ends or continues with a Dummy
 * that reserves its space. The party, invitation and voice data are only read. The pointer test
 * uses the rectangle the area last had, or an estimate before it has been shown.
 */
#include "client/hud/party/party_ui.h"

#include "client/ui/panel_frame.h"
#include "client/ui/panel_palette.h"
#include "client/ui/party_hud_panels.h"
#include "client/ui/ui_fonts.h"
#include "client/ui/ui_item_log.h"
#include "client/ui/ui_style.h"
#include "common/utf8.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tervanix::client::hud {

namespace {

namespace pp = panel_palette;

constexpr ImU32 blue = IM_COL32(84, 185, 234, 255);
constexpr ImU32 speaking_tint = IM_COL32(128, 198, 142, 18); // premultiplied (9, 14, 10, 18)
// Caps both the cards drawn and the member count used for the estimated rectangle, so the two stay
// in step.
constexpr size_t members_shown = 5;
constexpr float card_width = 234;
constexpr float card_height = 48;
constexpr float portrait_size = 32;
constexpr float voice_button_size = 20;

bool contains(const std::vector<uint64_t>& ids, uint64_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string safe(std::string_view text)
{
    // The text is copied into a string of its own, so the result does not depend on the local
    // scratch buffer.
    std::string scratch;
    return std::string(display_safe_text(text, scratch));
}

float fraction_of(uint8_t value)
{
    return float(value) / 255.0f;
}

// Painted text is noted in the interface's item log, where tests read it.
void paint_text(ImVec2 at, std::string_view family, float size, ImU32 colour, std::string_view text)
{
    paint_ui_text(at, family, size, colour, text);
    note_ui_text(text);
}

// Text centred vertically in a slot, cut off at the slot's right edge.
void paint_text_in_slot(ImVec2 at, ImVec2 slot, std::string_view family, float size, ImU32 colour, std::string_view text)
{
    ImVec2 const extent = ui_text_size(family, size, text);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // Passing true intersects the slot with the clip already in force, so a slot partly outside
    // the window cannot paint beyond it.
    draw->PushClipRect(at, { at.x + slot.x, at.y + slot.y }, true);
    // Centres by the measured height: text 11 high in a slot 15 high starts 2 below the top.
    paint_text({ at.x, at.y + (slot.y - extent.y) / 2 }, family, size, colour, text);
    draw->PopClipRect();
}

// An invisible button over a rectangle; `clickable` false senses hover alone.
UiResponse sense(std::string_view id, ImVec2 at, ImVec2 size, bool clickable)
{
    ImGui::SetCursorScreenPos(at);
    if (!clickable)
        ImGui::BeginDisabled();
    // Every such button is named "##sense", so the pushed id alone tells them apart. Callers build
    // it from the pilot id; two equal ids in one window would share hover and press state.
    ImGui::PushID(id.data(), id.data() + id.size());
    bool const clicked = ImGui::InvisibleButton("##sense", size);
    ImGui::PopID();
    if (!clickable)
        ImGui::EndDisabled();
    // Reads the last item submitted, so no other item may come between the button and this call.
    return last_item_response(clicked);
}

// ---- the crew link roster ----

void show_crew_link_header(size_t member_count)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    float const width = available_width();
    constexpr float height = 28;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled({ at.x + 8, at.y + 8 }, { at.x + 10, at.y + 20 }, pp::accent);
    ImVec2 const title = ui_text_size(display_family, 11, "CREW LINK");
    paint_text({ at.x + 14, at.y + (height - title.y) / 2 }, display_family, 11, pp::text_bright, "CREW LINK");
    // The count is placed through the cursor, 9.75 below the header's top. The cursor then returns
    // to the top left so that the Dummy reserves the full 28 points from there.
    ImGui::SetCursorScreenPos({ at.x, at.y + (height - 8.5f) / 2 });
    show_crew_link_count(member_count);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy({ width, height });
    // The separator under the header.
    ImVec2 const line = ImGui::GetCursorScreenPos();
    ImGui::Dummy({ width, 1 });
    // The half point puts the stroke in the middle of the 1 point row just reserved.
    draw->AddLine({ line.x, line.y + 0.5f }, { line.x + width, line.y + 0.5f }, pp::line_faint, 1);
}

// Stands in for a portrait texture: a body block, a round head over it, a visor with a highlight,
// and the initials in the lower right corner. The body is painted first because the head overlaps
// its top edge.
void paint_placeholder_pilot(ImVec2 min, ImVec2 max, const net::PartyMember& member, bool present)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    auto const [r, g, b] = member.appearance.suit_rgb;
    // An absent member's suit is drawn at 58 percent opacity. The channels are scaled by 0.58 to
    // match alpha 148 (0.58 of 255), since the colour is given premultiplied: a channel of 200
    // becomes 116.
    auto const dim = [](uint8_t c) { return ImU32(std::lround(c * 0.58)); };
    ImU32 const suit = present ? IM_COL32(r, g, b, 255) : from_premultiplied(dim(r), dim(g), dim(b), 148);
    float const cx = (min.x + max.x) / 2, cy = (min.y + max.y) / 2, hy = min.y + 14;
    draw->AddRectFilled({ min.x + 4, cy + 7 }, { max.x - 4, max.y - 3 }, suit, 5);
    draw->AddCircleFilled({ cx, hy }, 11.5f, suit, 24);
    draw->AddCircle({ cx, hy }, 11.5f, IM_COL32(255, 255, 255, 70), 24, 1);
    ImVec2 const visor_min { cx - 8.5f, hy - 4.25f }, visor_max { cx + 8.5f, hy + 3.25f };
    draw->AddRectFilled(visor_min, visor_max, IM_COL32(36, 75, 86, 255), 3);
    draw->AddLine({ visor_min.x + 2, visor_min.y + 1.5f }, { visor_max.x - 3, visor_min.y + 1.5f },
        IM_COL32(137, 210, 220, 255), 1);
    std::string const initials = party_member_initials(member.name);
    ImVec2 const extent = ui_text_size(mono_medium_family, 7, initials);
    // Anchored by the measured size, so one or two letters both end 2 points from the right edge.
    paint_text({ max.x - 2 - extent.x, max.y - 1 - extent.y }, mono_medium_family, 7, pp::text_bright, initials);
}

void show_portrait(ImVec2 min, const net::PartyMember& member, const MemberFlags& flags, const PortraitCache* cache)
{
    ImVec2 const max { min.x + portrait_size, min.y + portrait_size };
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, pp::surface, 3);
    // Portraits are looked up by suit colour, not by pilot, so members with the same suit share
    // one. Without a cache, an entry or a finished texture, the placeholder is painted instead.
    const PortraitEntry* entry = cache ? find_portrait(*cache, PortraitKey { 1, member.appearance.suit_rgb }) : nullptr;
    if (entry && entry->texture)
        draw->AddImage(*entry->texture, min, max, { 0, 0 }, { 1, 1 },
            flags.present ? IM_COL32_WHITE : IM_COL32(130, 130, 130, 255));
    else
        paint_placeholder_pilot(min, max, member, flags.present);
    // Leadership outranks speaking, so a leader who talks keeps the accent outline. The stripe on
    // the card follows the same order.
    ImU32 const outline = flags.leader ? pp::accent : flags.speaking ? pp::success : pp::line;
    draw->AddRect(min, max, outline, 3, 0, 1);
}

// The faint track is drawn even with no fill, so an empty bar keeps its shape. The fraction is not
// clamped here; callers pass a byte divided by 255, which stays within 0 to 1. At width 165, a
// shield of 51 fills 33 points.
void paint_bar(ImVec2 at, float width, float height, std::optional<ImU32> fill, float fraction)
{
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, { at.x + width, at.y + height }, pp::line_faint, 1);
    if (fill && fraction > 0)
        draw->AddRectFilled(at, { at.x + width * fraction, at.y + height }, *fill, 1);
}

// Stacks the rows by advancing y. In space the name starts at 3, the shield at 18, health at 25
// and the activity line at 35, measured from the card's top. Elsewhere there is no shield row, so
// health moves up to 20 and activity to 30. Any new row has to fit within card_height.
void show_member_info(ImVec2 at, float width, const net::PartyMember& member, const MemberFlags& flags)
{
    float y = at.y + 3;
    paint_text_in_slot({ at.x, y }, { 100, 15 }, body_strong_family, 11.5f,
        flags.present ? pp::text_bright : pp::text_muted, safe(member.name));
    // One tag at most fits beside the name, and CMD wins: a player who leads the party sees CMD on
    // their own card, not YOU.
    if (flags.leader)
        paint_text({ at.x + 106, y + 3 }, mono_medium_family, 8, pp::accent, "CMD");
    else if (flags.self)
        paint_text({ at.x + 106, y + 3 }, mono_medium_family, 8, blue, "YOU");
    y += 15;
    const std::optional<net::PartyPresence>& presence = member.presence;
    if (presence && presence->activity == net::PartyActivity::Space) {
        // Hover alone is sensed here, for the tooltip; the pilot id keeps the shield areas of
        // different cards apart.
        UiResponse const shield = sense(fmt::format("shield{}", member.pilot.value), { at.x, y }, { width, 5 }, false);
        show_hover_text(shield, "Shield");
        paint_bar({ at.x, y }, width, 5, blue, fraction_of(presence->shield));
        y += 5;
    }
    y += 2;
    // Without presence the fill colour is also absent, so just the track shows, with "--" printed
    // over it.
    paint_bar({ at.x, y }, width, 8, health_fill_colour(presence), presence ? fraction_of(presence->health) : 0);
    std::string const percent = health_percent_text(presence);
    ImVec2 const extent = ui_text_size(mono_medium_family, 7.5f, percent);
    paint_text({ at.x + (width - extent.x) / 2, y + (8 - extent.y) / 2 }, mono_medium_family, 7.5f, pp::text_bright,
        percent);
    y += 10;
    paint_text({ at.x, y }, mono_medium_family, 8, presence ? pp::text_muted : pp::danger,
        party_activity_text(presence));
    if (flags.speaking) {
        ImVec2 const voice = ui_text_size(mono_medium_family, 8, "VOICE");
        paint_text({ at.x + width - voice.x, y }, mono_medium_family, 8, pp::success, "VOICE");
    }
}

// The loudspeaker button; a click toggles the member's voice mute.
bool show_voice_button(ImVec2 at, const net::PartyMember& member, const MemberFlags& flags, bool voice_enabled)
{
    // A player cannot mute themselves, and with party voice off nobody can be muted. The button
    // still reports hover in both cases, so that the tooltip can say why.
    bool const clickable = voice_enabled && !flags.self;
    UiResponse const response = sense(fmt::format("voice{}", member.pilot.value), at, { voice_button_size, voice_button_size }, clickable);
    std::string_view hover;
    if (!voice_enabled)
        hover = "Party voice disabled";
    else if (flags.self)
        hover = flags.speaking ? "Transmitting" : "Microphone";
    else
        hover = flags.muted ? "Unmute party member" : "Mute party member";
    show_hover_text(response, hover);
    note_ui_item(fmt::format("voice:{}", member.name), response);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const max { at.x + voice_button_size, at.y + voice_button_size };
    if (clickable && response.hovered) {
        draw->AddRectFilled(at, max, pp::wash, 3);
        draw->AddRect(at, max, pp::accent, 3, 0, 1);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // Disabled or muted greys the icon before speaking is considered.
    ImU32 const icon = !voice_enabled || flags.muted ? pp::text_muted : flags.speaking ? pp::success : pp::text_body;
    float const cx = at.x + voice_button_size / 2, cy = at.y + voice_button_size / 2;
    draw->AddRectFilled({ cx - 6, cy - 3.5f }, { cx - 2, cy + 3.5f }, icon, 1);
    // The corners run clockwise on screen, which ImGui's filled convex shapes need for correct
    // edge smoothing.
    ImVec2 const cone[] = { { cx - 2, cy - 3.5f }, { cx + 2, cy - 6 }, { cx + 2, cy + 6 }, { cx - 2, cy + 3.5f } };
    draw->AddConvexPolyFilled(cone, 4, icon);
    if (flags.muted) {
        draw->AddLine({ at.x + 3, max.y - 3 }, { max.x - 2, at.y + 2 }, pp::danger, 1.6f);
    } else {
        // Two sound waves to the right of the cone, each an arc of six points from -0.8 to 0.8
        // radians in steps of 0.32. The outer one reaches 9 points right of the centre, just
        // inside the 20 point button.
        for (auto const& [radius, stroke] : { std::pair { 5.0f, 1.2f }, std::pair { 8.0f, 1.0f } }) {
            ImVec2 points[6];
            for (int k = 0; k < 6; ++k) {
                float const angle = -0.8f + 0.32f * float(k);
                points[k] = { cx + 1 + radius * std::cos(angle), cy + radius * std::sin(angle) };
            }
            draw->AddPolyline(points, 6, icon, 0, stroke);
        }
    }
    return response.clicked && clickable;
}

// Lays out one fixed 234 by 48 card: stripe, portrait, info column, voice button. The panel frame
// behind it is tinted only while the member speaks, and begin_panel_frame must be matched by the
// end_panel_frame at the bottom.
void show_party_member_card(const net::PartySnapshot& party, const net::PartyMember& member,
    std::optional<uint64_t> own_pilot, const PortraitCache* portraits, const PartyHudVoice& voice,
    PartyHudActions& actions)
{
    MemberFlags const flags = party_member_flags(party, member, own_pilot, voice);
    begin_panel_frame({ .fill = flags.speaking ? speaking_tint : 0u, .stroke = 0, .stroke_width = 0, .margin = { 6, 6, 0, 0 } });
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    float const mid = at.y + card_height / 2;
    ImU32 const stripe = flags.leader ? pp::accent : flags.speaking ? pp::success : pp::line_faint;
    draw->AddRectFilled({ at.x, mid - 18 }, { at.x + 2, mid + 18 }, stripe);
    show_portrait({ at.x + 6, mid - portrait_size / 2 }, member, flags, portraits);
    float const info_x = at.x + 6 + portrait_size + 8;
    // The 23 points kept free are the 3 point gap and the 20 point voice button. With the present
    // sizes the column starts at 46 and is 165 wide, so the button ends exactly at 234; the
    // minimum of 80 matters only if the sizes change.
    float const info_width = std::max(card_width - (info_x - at.x) - 23, 80.0f);
    show_member_info({ info_x, at.y }, info_width, member, flags);
    // Records a request to toggle; the mute list itself is left to the caller, so the icon changes
    // once the caller passes updated voice data.
    if (show_voice_button({ info_x + info_width + 3, mid - voice_button_size / 2 }, member, flags, voice.voice_enabled))
        actions.mute_toggles.push_back(member.pilot.value);
    // The voice and shield areas moved the cursor, so it goes back to the card's corner before the
    // card claims its space.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy({ card_width, card_height });
    end_panel_frame();
}

void show_crew_link_panel(const net::PartySnapshot& party, std::optional<uint64_t> own_pilot,
    const PortraitCache* portraits, const PartyHudVoice& voice, PartyHudActions& actions)
{
    size_t const shown = std::min(party.members.size(), members_shown);
    // Without item spacing the cards stack edge to edge, which the 48 points per member in
    // party_hud_estimated_rect rely on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, { 0, 0 });
    show_crew_link_header(shown);
    for (size_t i = 0; i < shown; ++i)
        show_party_member_card(party, party.members[i], own_pilot, portraits, voice, actions);
    ImGui::PopStyleVar();
}

// ---- the invitation ----

bool party_hud_button(std::string_view label, bool primary)
{
    ImVec2 const size { 104, 26 };
    ImVec2 const at = ImGui::GetCursorScreenPos();
    // ImGui wants a terminated string, which a string_view does not promise; the temporary lives
    // until the call returns. The label is also the id, so two buttons in the same id scope need
    // different labels.
    bool const clicked = ImGui::InvisibleButton(std::string(label).c_str(), size);
    UiResponse const response = last_item_response(clicked);
    note_ui_item(label, response);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const max { at.x + size.x, at.y + size.y };
    bool const hovered = response.hovered && response.enabled;
    // The primary button is a solid accent block, the other an outlined one; hovering changes the
    // colours but not the size.
    if (primary) {
        draw->AddRectFilled(at, max, hovered ? pp::accent_hover : pp::accent, 3);
    } else {
        draw->AddRectFilled(at, max, hovered ? pp::accent_tint : pp::surface, 3);
        draw->AddRect(at, max, hovered ? pp::accent : pp::line, 3, 0, 1);
    }
    if (hovered)
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImVec2 const extent = ui_text_size(mono_medium_family, 9, label);
    paint_text({ at.x + (size.x - extent.x) / 2, at.y + (size.y - extent.y) / 2 }, mono_medium_family, 9,
        primary ? pp::ink : pp::text_body, label);
    return response.clicked;
}

void show_party_invite(const net::PartyInvite& invite, PartyHudActions& actions)
{
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, { at.x + 2, at.y + 25 }, pp::accent);
    paint_text({ at.x + 6, at.y }, display_family, 10, pp::accent, "INCOMING CREW LINK");
    // The clip at 190 points cuts off a long inviter name instead of letting it run out of the
    // panel.
    paint_text_in_slot({ at.x + 6, at.y + 11 }, { 190, 14 }, body_family, 10.5f, pp::text_body,
        fmt::format("{} requests formation", safe(invite.inviter_name)));
    // Covers the 25 points of painted text plus an 8 point gap, which puts the buttons below the
    // message.
    ImGui::Dummy({ 230, 25 + 8 });
    // Both buttons are submitted every frame, and a click queues a command carrying this
    // invitation's id, so the answer applies to the invitation that was on screen.
    if (party_hud_button("ACCEPT", true))
        actions.commands.emplace_back(std::in_place_type<net::party_command::Accept>, invite.id);
    ImGui::SameLine(0, 6);
    if (party_hud_button("DECLINE", false))
        actions.commands.emplace_back(std::in_place_type<net::party_command::Decline>, invite.id);
}

} // namespace

MemberFlags party_member_flags(const net::PartySnapshot& party, const net::PartyMember& member,
    std::optional<uint64_t> own_pilot, const PartyHudVoice& voice)
{
    MemberFlags flags;
    flags.leader = member.pilot == party.leader;
    // With no own pilot known, no member counts as self.
    flags.self = own_pilot && *own_pilot == member.pilot.value;
    flags.present = member.presence.has_value();
    flags.muted = contains(voice.muted, member.pilot.value);
    // Needs muted to be set first: someone muted by the player never shows as speaking, even while
    // the voice data lists them.
    flags.speaking = contains(voice.speaking, member.pilot.value) && !flags.muted;
    return flags;
}

// Two letters for a badge: "red fox" gives "RF", "kestrel" gives "KE", and a blank name gives "?".
// Words after the second are ignored.
std::string party_member_initials(std::string_view name)
{
    // Must outlive text and words, which may hold views into it.
    std::string scratch;
    // Malformed names are cleaned first, because the character counting below trusts each lead
    // byte to give its sequence length.
    std::string_view const text = is_valid_utf8(name) ? name : display_safe_text(name, scratch);
    // Matches the space and the ASCII controls from tab to carriage return; other Unicode spaces
    // do not split a name.
    auto const is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size() && words.size() < 2) {
        while (i < text.size() && is_space(text[i]))
            ++i;
        size_t const start = i;
        while (i < text.size() && !is_space(text[i]))
            ++i;
        // Trailing blanks leave i equal to start, so no empty word is stored.
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    // Counts characters, not bytes, so a multi-byte letter is not cut in half: two characters of
    // "éa" take three bytes. The final min keeps the length within the word.
    auto const first_characters = [](std::string_view word, size_t count) {
        size_t bytes = 0;
        for (size_t taken = 0; taken < count && bytes < word.size(); ++taken)
            bytes += utf8_sequence_length(uint8_t(word[bytes]));
        return std::string(word.substr(0, std::min(bytes, word.size())));
    };
    std::string initials;
    if (words.empty())
        return "?";
    if (words.size() == 1)
        initials = first_characters(words[0], 2);
    else
        initials = first_characters(words[0], 1) + first_characters(words[1], 1);
    // Raises ASCII letters only. Bytes of multi-byte characters lie outside a to z and pass
    // unchanged, so "é" stays lower case.
    for (char& c : initials) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return initials;
}

// No value means no fill at all, for an offline member or zero health. The low-health test comes
// before the activity: 63 of 255 (0.247) is already danger, while 64 (0.251) takes the colour of
// the activity. In space the fill is the danger colour at any level.
std::optional<ImU32> health_fill_colour(const std::optional<net::PartyPresence>& presence)
{
    if (!presence || presence->health == 0)
        return std::nullopt;
    if (fraction_of(presence->health) <= 0.25f)
        return pp::danger;
    switch (presence->activity) {
    case net::PartyActivity::Space:
        return pp::danger;
    case net::PartyActivity::Character:
        return pp::success;
    case net::PartyActivity::Transition:
        break;
    }
    return pp::accent;
}

std::string health_percent_text(const std::optional<net::PartyPresence>& presence)
{
    if (!presence)
        return "--";
    // Rounds to a whole percent: 128 gives "50%". A health of 1 prints "0%" although the bar still
    // has a sliver of fill.
    return fmt::format("{:.0f}%", double(presence->health) * 100.0 / 255.0);
}

std::string_view party_activity_text(const std::optional<net::PartyPresence>& presence)
{
    if (!presence)
        return "OFFLINE";
    switch (presence->activity) {
    case net::PartyActivity::Space:
        return "IN SPACE";
    case net::PartyActivity::Character:
        return "ON FOOT";
    case net::PartyActivity::Transition:
        break;
    }
    // Transition, and any activity value the switch does not name, ends up here.
    return "IN TRANSIT";
}

// Approximates the area from its top left corner at (12, 12): a 28 point header, 48 per member and
// 92 for an invitation. Two members without an invitation give a height of 124, so the bottom is
// at 136. Keep it in line with card_height and the header when those change.
UiRect party_hud_estimated_rect(size_t member_count, bool has_party, bool has_invite)
{
    float const height = 28 + 48 * float(has_party ? member_count : 0) + (has_invite ? 92 : 0);
    return { 12, 12, 260, 12 + height };
}

std::optional<UiRect> read_party_hud_area_rect(ImGuiContext* ui)
{
    if (!ui)
        return std::nullopt;
    // Searches ImGui's internal window list for the same id that show_party_hud passes to
    // begin_ui_area. LastFrameActive starts at -1, so a window that was never active is skipped.
    // The rectangle found is the one last recorded, not one for the coming frame.
    for (ImGuiWindow* window : ui->Windows) {
        if (std::string_view(window->Name) == party_hud_area_id && window->LastFrameActive >= 0)
            return UiRect { window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x, window->Pos.y + window->Size.y };
    }
    return std::nullopt;
}

bool party_hud_contains_pointer(ImGuiContext* ui, const double cursor[2], const std::optional<net::PartySnapshot>& party,
    const std::optional<net::PartyInvite>& invite)
{
    // Checked before the rectangle, since ImGui may still hold the old window after the party and
    // invitation have gone.
    if (!ui || (!party && !invite))
        return false;
    // The cursor is divided by the framebuffer scale to get UI points: at scale 2, a cursor at 200
    // becomes 100. The floor of 0.1 prevents a division by zero.
    float const scale = std::max(ui->IO.DisplayFramebufferScale.x, 0.1f);
    float const x = float(cursor[0] / scale), y = float(cursor[1] / scale);
    // value_or evaluates its argument even when a real rectangle exists, so the estimate has to
    // cope with a missing party by itself.
    UiRect const rect = read_party_hud_area_rect(ui).value_or(
        party_hud_estimated_rect(party ? std::min(party->members.size(), members_shown) : 0, party.has_value(),
            invite.has_value()));
    return rect.x0 <= x && x <= rect.x1 && rect.y0 <= y && y <= rect.y1;
}

PartyHudActions show_party_hud(ImGuiContext* ui, const std::optional<net::PartySnapshot>& party,
    const std::optional<net::PartyInvite>& invite, std::optional<uint64_t> own_pilot, const PortraitCache* portraits,
    const PartyHudVoice& voice)
{
    PartyHudActions actions;
    if (!ui || (!party && !invite))
        return actions;
    // The ImGui calls below act on the current context, so it is set before fonts are checked or
    // anything is drawn. It stays current after the return.
    ImGui::SetCurrentContext(ui);
    if (!ensure_ui_fonts())
        return actions;
    if (begin_ui_area(party_hud_area_id, { 0, 0 }, party_hud_offset)) {
        // Beneath every window, as the chat HUD: a modal's backdrop dims it
        // and a window opened over it reads whole, whenever either first
        // showed and whichever was last clicked.
        keep_ui_area_beneath_windows();
        // The callbacks dereference the optionals, so each may run only when the flag passed for
        // it is true. They fill actions by reference while the panels are drawn.
        show_party_hud_panels(party.has_value(), invite.has_value(),
            [&] { show_crew_link_panel(*party, own_pilot, portraits, voice, actions); },
            [&] { show_party_invite(*invite, actions); });
    }
    // Outside the if, so the area is closed even when begin_ui_area returned false.
    end_ui_area();
    return actions;
}

} // namespace tervanix::client::hud
