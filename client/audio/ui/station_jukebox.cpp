/*
 * Draws the jukebox window afresh every frame and turns a click on a track row into a pending song
 * change. Data runs in a circle: jukebox_inputs gathers what the window needs from the controller,
 * show_station_jukebox draws from that alone and returns an outcome, and open_station_jukebox
 * writes a selection back to the controller. The inputs are gathered before the click is known, so
 * the pending look starts a frame later. ImGui's style, font and ID stacks are shared by the whole
 * UI, so what is pushed here must be popped on every path.
 */
#include "client/audio/ui/station_jukebox.h"

#include "client/ui/ui_fonts.h"
#include "net/value_checks.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervanix::client {

namespace {

constexpr ImU32 opaque(uint8_t r, uint8_t g, uint8_t b)
{
    return IM_COL32(r, g, b, 255);
}

constexpr ImU32 GREEN = opaque(124, 201, 143);
constexpr ImU32 BRIGHT = opaque(238, 241, 244);
constexpr ImU32 BODY = opaque(201, 206, 212);
constexpr ImU32 DIM = opaque(121, 129, 140);
constexpr ImU32 RED = opaque(255, 90, 72);
constexpr ImU32 ACCENT = opaque(255, 160, 60);
constexpr ImU32 DARK_CELL = opaque(11, 13, 17);
// Room for the two text lines of jukebox_row_text at size 14.
constexpr float ROW_HEIGHT = 56;

UiRect last_item_rect()
{
    ImVec2 const min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return { min.x, min.y, max.x, max.y };
}

void jukebox_label(JukeboxDrawn* drawn, std::string_view family, float size, ImU32 colour, const std::string& text)
{
    // The text is drawn unformatted, so a percent sign in a title or a server message stays a
    // plain character.
    ImGui::PushFont(ui_font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    if (drawn)
        drawn->texts.push_back(text);
}

// A ring of dots turning with the UI clock, one text line high.
void spinner()
{
    // The size follows the current font, so the caller pushes the font of the text beside it
    // first. The Dummy reserves the square, because circles put straight on the draw list do not
    // move the cursor.
    float const size = ImGui::GetTextLineHeight();
    ImVec2 const at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({ size, size });
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 const centre { at.x + size * 0.5f, at.y + size * 0.5f };
    float const radius = size * 0.38f;
    // Ten steps a second, so a full turn takes 0.8 s.
    auto const head = int(ImGui::GetTime() * 10.0) % 8;
    for (int i = 0; i < 8; ++i) {
        float const angle = float(i) * 3.14159265f / 4.0f;
        // Adding 8 keeps the remainder from going negative: with head 1, dot 3 is (1 - 3 + 8) % 8
        // = 6 steps behind and gets alpha 255 - 168 = 87. The last dot still has 59.
        int const behind = (head - i + 8) % 8;
        auto const alpha = uint8_t(255 - behind * 28);
        draw->AddCircleFilled({ centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius },
            size * 0.09f, IM_COL32(255, 160, 60, alpha));
    }
}

void push_window_style()
{
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(11, 13, 17, 244));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(255, 160, 60, 90));
    ImGui::PushStyleColor(ImGuiCol_TitleBg, DARK_CELL);
    ImGui::PushStyleColor(ImGuiCol_TitleBgActive, IM_COL32(30, 22, 14, 255));
    ImGui::PushStyleColor(ImGuiCol_Separator, IM_COL32(255, 255, 255, 31));
    ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(255, 160, 60, 60));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, IM_COL32(255, 160, 60, 36));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, IM_COL32(255, 160, 60, 90));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(255, 255, 255, 6));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2 { 14, 12 });
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2 { 0.0f, 0.5f });
}

void pop_window_style()
{
    // These counts must match the pushes in push_window_style; a colour or variable added there
    // needs its count raised here.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(9);
}

// The rows of the catalogue; the outcome when an enabled row was clicked.
std::optional<std::string> track_list(const JukeboxInputs& inputs, float footer, JukeboxDrawn* drawn)
{
    std::optional<std::string> chosen;
    // A negative height leaves that much space free below the list, so the rows scroll while the
    // footer stays in view.
    ImGui::BeginChild("jukebox_tracks", { 0, -footer }, false);
    ImGui::PushFont(ui_font(body_family, 14));
    for (size_t i = 0; i < inputs.catalog->tracks.size(); ++i) {
        const net::StationMusicTrack& track = inputs.catalog->tracks[i];
        bool const active = inputs.active_track && *inputs.active_track == track.id;
        // A pending change disables every row, so a second song cannot be asked for before the
        // first is settled.
        bool const enabled = !active && !inputs.pending;
        std::string const text = jukebox_row_text(i, track, active);
        ImGui::PushID(int(i));
        ImGui::PushStyleColor(ImGuiCol_Text, active ? BRIGHT : BODY);
        // The playing row cannot be chosen again but is not faded: it is the
        // one the pilot looks for.
        ImGui::PushStyleVar(ImGuiStyleVar_DisabledAlpha, active ? 1.0f : ImGui::GetStyle().DisabledAlpha);
        ImGuiSelectableFlags const flags = enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled;
        if (ImGui::Selectable(text.c_str(), active, flags, { 0, ROW_HEIGHT }) && enabled)
            chosen = track.id;
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        // Disabled items do not normally count as hovered; the flag keeps the tooltip on the
        // playing row and during a pending change.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Play %s", track.title.c_str());
        ImGui::PopID();
        if (drawn) {
            drawn->texts.push_back(text);
            drawn->rows.push_back({ track.id, last_item_rect(), enabled, active });
        }
    }
    ImGui::PopFont();
    ImGui::EndChild();
    return chosen;
}

} // namespace

// Minutes never roll over into hours: 3725 seconds gives "62:05".
std::string music_clock_text(uint64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
        static_cast<unsigned long long>(seconds % 60));
    return text;
}

const net::StationMusicTrack* jukebox_active_track(const JukeboxInputs& inputs)
{
    // Without both there is no title to show, and the window also leaves out the position line.
    if (!inputs.catalog || !inputs.active_track)
        return nullptr;
    return net::find_music_track(*inputs.catalog, *inputs.active_track);
}

std::string jukebox_position_text(uint64_t position_s, const net::StationMusicTrack& track)
{
    // The division drops the fraction of a second: 200999 ms shows as 3:20.
    return music_clock_text(position_s) + " / " + music_clock_text(track.duration_ms / 1000) + "    REPEAT";
}

std::string jukebox_row_text(size_t index, const net::StationMusicTrack& track, bool active)
{
    char number[24];
    // The index counts from 0 and the shown number from 1, padded to two digits: 0 gives "01", 99
    // gives "100".
    std::snprintf(number, sizeof number, "%02zu", index + 1);
    std::string text = std::string(number) + "   " + track.title + "\n" + music_clock_text(track.duration_ms / 1000);
    if (active)
        text += "   PLAYING";
    return text;
}

JukeboxInputs jukebox_inputs(const MusicController& music, MusicInstant now)
{
    JukeboxInputs inputs;
    // The pointer leads into the controller, so the inputs must not outlive its catalogue or be
    // kept across a reload.
    if (music.catalog)
        inputs.catalog = &*music.catalog;
    if (music.state)
        inputs.active_track = music.state->state.track_id;
    if (auto position = station_music_position(music, now))
        inputs.position_s = uint64_t(std::chrono::duration_cast<std::chrono::seconds>(*position).count());
    inputs.pending = music.pending_change.has_value();
    // The outcome of the pilot's own request goes before catalogue or playback trouble; only one
    // message fits the footer.
    inputs.message = music.change_text ? music.change_text : music.status_text;
    return inputs;
}

JukeboxOutcome show_station_jukebox(const JukeboxInputs& inputs, JukeboxDrawn* drawn)
{
    // Cleared before the early return below, so a frame that draws nothing does not leave the
    // previous frame's rows behind.
    if (drawn)
        *drawn = {};
    if (!has_font_family(display_family)) {
        install_ui_fonts(); // in effect from the next frame
        return jukebox_outcome::NoAction {};
    }
    ImVec2 const screen = ImGui::GetIO().DisplaySize;
    // Keeps a margin on small screens within fixed limits: a 1280 wide screen gives 440, a 400
    // wide one 352, and a 200 wide one 180.
    float const width = std::clamp(screen.x - 48.0f, 180.0f, 440.0f);
    float const height = std::clamp(screen.y - 96.0f, 100.0f, 480.0f);
    ImGui::SetNextWindowSize({ width, height }, ImGuiCond_Always);
    // Centred only when the window appears, so the pilot can drag it afterwards; the size is set
    // every frame and follows the screen.
    ImGui::SetNextWindowPos({ screen.x * 0.5f, screen.y * 0.5f }, ImGuiCond_Appearing, { 0.5f, 0.5f });

    // Begin already reads the window colours, rounding and padding, so the style has to be in
    // place before it.
    push_window_style();
    ImGui::PushFont(ui_font(body_strong_family, 14));
    bool open = true;
    // The part after ### alone makes the window's ID, so the visible title can change without
    // making it a new window.
    bool const visible = ImGui::Begin("Station Jukebox###station_jukebox", &open,
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopFont();
    std::optional<std::string> chosen;
    if (visible) {
        if (drawn) {
            ImVec2 const at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
            drawn->window = UiRect { at.x, at.y, at.x + size.x, at.y + size.y };
        }
        jukebox_label(drawn, mono_medium_family, 11, GREEN, "NOW PLAYING");
        const net::StationMusicTrack* active = jukebox_active_track(inputs);
        jukebox_label(drawn, display_family, 22, BRIGHT, active ? active->title : "Connecting...");
        if (active)
            jukebox_label(drawn, mono_medium_family, 11, DIM, jukebox_position_text(inputs.position_s, *active));
        ImGui::Dummy({ 0, 12 });
        ImGui::Separator();
        ImGui::Dummy({ 0, 8 });

        ImGui::PushFont(ui_font(body_family, 14));
        float const line = ImGui::GetTextLineHeightWithSpacing();
        ImGui::PopFont();
        // Measured before the list is drawn, since the list takes the remaining height: one line
        // for the pending text, one line and a gap for the message.
        float const footer = (inputs.pending ? line : 0.0f) + (inputs.message ? 8.0f + line : 0.0f);
        if (inputs.catalog)
            chosen = track_list(inputs, footer, drawn);
        ImGui::PushFont(ui_font(body_family, 14));
        if (inputs.pending) {
            spinner();
            ImGui::SameLine();
            ImGui::PushStyleColor(ImGuiCol_Text, ACCENT);
            ImGui::TextUnformatted("Changing song...");
            ImGui::PopStyleColor();
            if (drawn)
                drawn->texts.push_back("Changing song...");
        }
        ImGui::PopFont();
        if (inputs.message) {
            ImGui::Dummy({ 0, 8 });
            jukebox_label(drawn, body_family, 14, RED, *inputs.message);
        }
    }
    // ImGui wants End after every Begin, even when Begin returned false.
    ImGui::End();
    pop_window_style();

    // Closing wins over a row chosen in the same frame.
    if (!open)
        return jukebox_outcome::Closed {};
    if (chosen)
        return jukebox_outcome::Selected { std::move(*chosen) };
    return jukebox_outcome::NoAction {};
}

JukeboxOutcome open_station_jukebox(MusicController& music, MusicInstant now, JukeboxDrawn* drawn)
{
    JukeboxOutcome outcome = show_station_jukebox(jukebox_inputs(music, now), drawn);
    // The id is copied, not moved, because the caller still needs it in the returned outcome to
    // send the request.
    if (const auto* selected = std::get_if<jukebox_outcome::Selected>(&outcome))
        record_song_change(music, selected->track_id, now);
    return outcome;
}

} // namespace tervanix::client
