#include "client/ground/ground_ticks.h"

#include <algorithm>
#include <cmath>

namespace tervanix::client {

uint32_t run_character_ticks(CharacterPlayState& state, double dt)
{
    CharacterPredictor* predictor = active_predictor(state);
    if (!predictor)
        return 0;
    if (std::isfinite(dt) && dt > 0)
        state.tick_accumulator = std::min(state.tick_accumulator + dt, CHARACTER_TICK_BACKLOG_SECONDS);
    DoorAdvance const doors = [&](character::CharacterCollisionWorld& world, uint64_t tick) {
        advance_door_colliders(state.doors, tick, world);
    };
    uint32_t sent = 0;
    while (state.tick_accumulator >= CHARACTER_TICK_SECONDS) {
        state.tick_accumulator -= CHARACTER_TICK_SECONDS;
        uint64_t const tick = state.next_tick++;
        if (predictor->state) {
            auto const& p = predictor->state->position;
            predict_door_triggers(state.doors, predictor->visit, tick, { p.x, p.y, p.z });
        }
        auto message = predict_local_character_tick(*predictor, tick, state.input, doors, tick);
        if (!message)
            continue;
        if (state.services.send_input)
            state.services.send_input(*message);
        ++sent;
    }
    decay_prediction_smoothing(*predictor, dt);
    return sent;
}

void play_door_sounds(CharacterPlayState& state)
{
    std::vector<DoorSoundEvent> events = std::exchange(state.doors.sound_events, {});
    if (!state.services.play_door_sound)
        return;
    for (const DoorSoundEvent& event : events)
        if (auto sound = state.door_sounds.find(event.sound); sound != state.door_sounds.end())
            state.services.play_door_sound(sound->second, event.position);
}

} // namespace tervanix::client
