/*
 * Bridges the chat panel and party HUD to the session state. Pointer tests only read that state.
 * The draw steps pass it to the HUD code, take back the player's actions as plain lists, and only
 * then send network messages or change mutes, so drawing is finished before an action takes
 * effect.
 */
#include "client/play/chat_party_frame.h"

#include "client/chat/chat_events.h"
#include "client/chat/ui/chat_ui.h"
#include "client/hud/party/party_ui.h"
#include "client/hud/party_portraits.h"

#include <algorithm>
#include <utility>

namespace tervanix::client::play {

hud::PartyHudVoice party_hud_voice(const voice::PartyVoiceSession& voice, const chat::ChatState& chat,
    const std::optional<net::PartySnapshot>& party, bool voice_enabled)
{
    hud::PartyHudVoice shown;
    shown.speaking = voice.speaking;
    shown.voice_enabled = voice_enabled;
    if (party) {
        for (const net::PartyMember& member : party->members) {
            uint64_t const id = member.pilot.value;
            // One test covers both sources, so a member who is muted and also blocked is listed
            // once.
            if (voice.muted.contains(id) || chat.store.blocked.contains(id))
                shown.muted.push_back(id);
        }
    }
    return shown;
}

bool pointer_over_chat_or_party(const PlayState& play, const engine::FrameContext& frame)
{
    bool const over_chat = play.chat.chat_shown && chat::chat_hud_contains_cursor(play.chat, frame.ui, frame.input.cursor);
    return over_chat || hud::party_hud_contains_pointer(frame.ui, frame.input.cursor, play.party, play.party_invite);
}

void show_party_section(PlayState& play, const engine::FrameContext& frame)
{
    // Created on first use and then kept in the play state, so later frames reuse the same cache.
    if (!play.hud.portraits)
        play.hud.portraits = std::make_shared<hud::PortraitCache>();
    hud::update_party_portraits(
        *play.hud.portraits, hud::engine_portrait_services(frame), play.party ? &play.party->members : nullptr);
    // Stays empty until the game state has a pilot id, and the HUD then gets no own pilot.
    std::optional<uint64_t> own_pilot;
    if (play.game.pilot_id)
        own_pilot = play.game.pilot_id->value;
    hud::PartyHudActions actions = hud::show_party_hud(
        frame.ui, play.party, play.party_invite, own_pilot, play.hud.portraits.get(),
        party_hud_voice(play.voice, play.chat, play.party, play.settings.audio.voice_enabled));
    for (net::PartyCommand& command : actions.commands)
        send_reliable(play, net::client_reliable::Party { std::move(command) });
    for (uint64_t pilot : actions.mute_toggles)
        voice::set_party_member_mute(play.voice, frame.audio, pilot);
}

void run_chat_frame(PlayState& play, ImGuiContext* ui)
{
    std::vector<net::ChatRequest> requests = chat::show_chat_hud(play.chat, ui, chat::ChatClock::now());
    chat::send_chat_result(play.chat, play.chat_requests, std::move(requests));
    // The exchange empties the queue before the first send, so a command queued in this frame goes
    // out once and is not repeated in the next.
    for (net::PartyCommand& command : std::exchange(play.chat.party_commands, {}))
        send_reliable(play, net::client_reliable::Party { std::move(command) });
}

} // namespace tervanix::client::play
