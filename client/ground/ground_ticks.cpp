#include "client/ground/ground_ticks.h"

#include "client/ground/on_foot_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tervanix::client {

uint32_t run_character_ticks(CharacterPlayState& state, double dt)
{
    CharacterPredictor* predictor = active_predictor(state);
    if (!predictor)
        return 0;
    // Until the first owner snapshot the character stands where the server
    // put it and nothing is sent.
    if (!predictor->state) {
        state.tick_accumulator = 0;
        return 0;
    }
    uint64_t const after_server = predictor->latest_server_tick == std::numeric_limits<uint64_t>::max()
        ? predictor->latest_server_tick
        : predictor->latest_server_tick + 1;
    state.next_tick = std::max(state.next_tick, after_server);
    // Every tick the frame makes due runs with the frame's input, so held
    // fire and movement ride each of them whatever the frame rate.
    TickBudget const due = take_due_ticks(state.tick_accumulator, dt);
    state.tick_accumulator = due.accumulator;
    DoorAdvance const doors = [&](character::CharacterCollisionWorld& world, uint64_t tick) {
        advance_door_colliders(state.doors, tick, world);
    };
    uint32_t sent = 0;
    for (uint32_t slot = 0; slot < due.ticks; ++slot) {
        uint64_t const tick = state.next_tick;
        if (predictor->state) {
            auto const& p = predictor->state->position;
            predict_door_triggers(state.doors, predictor->visit, tick, { p.x, p.y, p.z });
        }
        auto message = predict_local_character_tick(*predictor, tick, state.input, doors, tick);
        // A failed tick is retried under the same number in the next slot.
        if (!message)
            continue;
        if (tick != std::numeric_limits<uint64_t>::max())
            state.next_tick = tick + 1;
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
