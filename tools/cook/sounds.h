#pragma once
// Sound for the cooked set, synthesised: short music loops for stations and
// space with the catalogues that name them, the ground combat cues with their
// configuration document, door sounds and the one-shot effects of flight.
// Every sound is a 16-bit PCM WAV file at 48 kHz.

#include "common/error.h"
#include "tools/cook/asset_set.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tervanix::cook {

inline constexpr uint32_t sound_rate = 48'000;

// The loudest sample of a ground combat cue's recording, of full scale
// (-8 dBFS): a firefight starts several cues in one frame, and a rifle shot
// with its impact (cue gains 0.7 and 0.5) stays below -6 dBFS.
inline constexpr float ground_cue_peak = 0.4f;

// The bytes of a WAV file holding `samples` (each within -1..1) with
// `channels` interleaved channels.
std::vector<uint8_t> wav_file(std::span<float const> samples, uint32_t channels);

// The audio ids of the one-shot effects of flight and of the doors.
std::vector<std::string> const& effect_sound_ids();

// Cooks every sound and writes "data/station_music.ron",
// "data/space_music.ron" and "data/ground_combat_audio.ron".
Result<void> cook_sounds(AssetSet& set);

} // namespace tervanix::cook
