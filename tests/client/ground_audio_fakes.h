/*
 * Both fakes keep their state in public members that a test sets and reads directly. The clip
 * source hands out a handle for each asset at once, but the clip counts as loaded only when a
 * length is stored under that handle; the output gives each accepted sound an id and records it.
 * The usual order is to let the audio code request its clips, call load_all, and then look at
 * plays and stops.
 */
#pragma once
// Stand-ins for the asset store and the audio engine as the ground combat
// audio uses them: recordings that load when the test says, and an output
// that remembers what it was asked to play and stop.

#include "client/audio/ground_combat_audio.h"

#include <map>
#include <string>
#include <vector>

namespace tervanix::client {

struct FakeGroundClips final : GroundClipSource {
    std::map<std::string, uint32_t, std::less<>> handles;
    std::vector<std::string> requests;
    std::map<uint32_t, GroundDuration> loaded;

    uint32_t request_audio(std::string_view asset) override
    {
        requests.emplace_back(asset);
        // The size before insertion is the next free handle, so the first asset gets 0 and the
        // second 1. emplace leaves a known asset alone, so a repeated request returns the same
        // handle, though requests still records it.
        auto const [it, fresh] = handles.emplace(std::string(asset), uint32_t(handles.size()));
        return it->second;
    }
    std::optional<GroundDuration> loaded_length(uint32_t handle) const override
    {
        auto it = loaded.find(handle);
        return it == loaded.end() ? std::nullopt : std::optional(it->second);
    }
    // Reaches only the assets requested so far; one requested afterwards stays unloaded until the
    // next call.
    void load_all(GroundDuration length)
    {
        for (const auto& [asset, handle] : handles)
            loaded[handle] = length;
    }
    // The asset must have been requested before, since the result of find is dereferenced without
    // a check.
    uint32_t handle(std::string_view asset) const { return handles.find(asset)->second; }
};

struct FakeGroundOutput final : GroundAudioOutput {
    struct Play {
        bool flat = false;
        uint32_t clip = 0;
        double pitch = 0;
        float gain = 0;
        GroundPoint position;
        uint64_t id = 0;
    };
    // Only reported through is_live; play accepts sounds whatever its value. Refusal is what fail
    // is for.
    bool live = true;
    bool fail = false;
    std::vector<Play> plays;
    std::vector<uint64_t> stops;
    uint64_t next_id = 1;

    bool is_live() const override { return live; }
    void prune() override { }
    Result<uint64_t> play_flat(uint32_t clip, double pitch, float gain) override
    {
        return play({ true, clip, pitch, gain, {}, 0 });
    }
    Result<uint64_t> play_spatial(uint32_t clip, const GroundEmitter& emitter) override
    {
        return play({ false, clip, emitter.pitch, emitter.gain, emitter.position, 0 });
    }
    void stop_flat(uint64_t id) override { stops.push_back(id); }
    void stop_spatial(uint64_t id) override { stops.push_back(id); }

    // Flat and spatial sounds draw their ids from one counter, so an id in stops names one sound
    // without saying its kind. A failed play records nothing and uses up no id.
    Result<uint64_t> play(Play p)
    {
        if (fail)
            return make_error("audio gain must be finite and nonnegative");
        p.id = next_id++;
        plays.push_back(p);
        return p.id;
    }
};

} // namespace tervanix::client
