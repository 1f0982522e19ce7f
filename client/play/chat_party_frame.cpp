#include "client/play/chat_party_frame.h"

#include "client/chat/chat_events.h"
#include "client/chat/ui/chat_ui.h"
#include "client/hud/party/party_ui.h"
#include "client/hud/party_portraits.h"

#include <algorithm>
#include <utility>

namespace tervanix::client::play {

namespace {

hud::PartyHudVoice party_hud_voice(const PlayState& play)
{
    hud::PartyHudVoice voice;
    voice.speaking = play.voice.speaking;
    voice.voice_enabled = play.settings.audio.voice_enabled;
    if (play.party) {
        for (const net::PartyMember& member : play.party->members) {
            uint64_t const id = member.pilot.value;
            if (play.voice.muted.contains(id) || play.chat.store.blocked.contains(id))
                voice.muted.push_back(id);
        }
    }
    return voice;
}

} // namespace

bool pointer_over_chat_or_party(const PlayState& play, const engine::FrameContext& frame)
{
    bool const over_chat = play.chat.chat_shown && chat::chat_hud_contains_cursor(play.chat, frame.ui, frame.input.cursor);
    return over_chat || hud::party_hud_contains_pointer(frame.ui, frame.input.cursor, play.party, play.party_invite);
}

void show_party_section(PlayState& play, const engine::FrameContext& frame)
{
    if (!play.hud.portraits)
        play.hud.portraits = std::make_shared<hud::PortraitCache>();
    hud::update_party_portraits(
        *play.hud.portraits, hud::engine_portrait_services(frame), play.party ? &play.party->members : nullptr);
    std::optional<uint64_t> own_pilot;
    if (play.game.pilot_id)
        own_pilot = play.game.pilot_id->value;
    hud::PartyHudActions actions = hud::show_party_hud(
        frame.ui, play.party, play.party_invite, own_pilot, play.hud.portraits.get(), party_hud_voice(play));
    for (net::PartyCommand& command : actions.commands)
        send_reliable(play, net::client_reliable::Party { std::move(command) });
    for (uint64_t pilot : actions.mute_toggles)
        voice::set_party_member_mute(play.voice, frame.audio, pilot);
}

void run_chat_frame(PlayState& play, ImGuiContext* ui)
{
    std::vector<net::ChatRequest> requests = chat::show_chat_hud(play.chat, ui, chat::ChatClock::now());
    chat::send_chat_result(play.chat, play.chat_requests, std::move(requests));
    for (net::PartyCommand& command : std::exchange(play.chat.party_commands, {}))
        send_reliable(play, net::client_reliable::Party { std::move(command) });
}

} // namespace tervanix::client::play
