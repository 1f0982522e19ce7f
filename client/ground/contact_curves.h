#pragma once
// Ground contact curves: for one death clip of one character rig, the
// offset in metres that keeps the falling body on the floor, sampled at the
// clip's rate. The client carries three, read once on first use into a
// table with fixed slots; the ground play looks a curve up by its slot.
//
//     const GroundContactCurve& curve = default_contact_curves()[ALIEN_DEATH_FRONT_SLOT];

#include "common/record.h"
#include "platform/ron/ron_reader.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client {

struct GroundContactCurve {
    std::string skeleton;       // skeleton asset id of the rig
    std::string clip;           // animation asset id the curve was made for
    float sample_rate = 0.0f;   // samples per second
    float duration = 0.0f;      // seconds
    std::vector<float> offsets; // metres; sample i stands for time i / sample_rate
    bool operator==(const GroundContactCurve&) const = default;
};
TERVANIX_RECORD(GroundContactCurve,
    field("skeleton", &GroundContactCurve::skeleton),
    field("clip", &GroundContactCurve::clip),
    field("sample_rate", &GroundContactCurve::sample_rate),
    field("duration", &GroundContactCurve::duration),
    field("offsets", &GroundContactCurve::offsets));

// Types only: a curve whose values do not fit its clip still reads.
ron::ReadResult<GroundContactCurve> ron_read_ground_contact_curve(std::string_view text,
    const ron::ReadSettings& options = {});

inline constexpr size_t RIFLE_DEATH_BACK_SLOT = 0;  // "characters/quillfern/rifle_death_back"
inline constexpr size_t ALIEN_DEATH_FRONT_SLOT = 1; // "characters/grey_alien/death_front"
inline constexpr size_t ALIEN_DEATH_BACK_SLOT = 2;  // "characters/grey_alien/death_back"

using ContactCurveTable = std::array<GroundContactCurve, 3>;

// Reads the three embedded curves in slot order. An embedded text that does
// not read is a fault of the build: the program stops, naming it.
ContactCurveTable init_default_contact_curves();

// The process-wide table, built by the first caller (others wait for it) and
// read-only afterwards.
const ContactCurveTable& default_contact_curves();

} // namespace tervanix::client
