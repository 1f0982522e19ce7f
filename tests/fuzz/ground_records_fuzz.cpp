// Feeds bytes to the readers of the on-foot records and runs what decodes
// through its check. The first byte picks the record: 0 a ground inventory
// message, 1 a ground shot, 2 an encounter layout, 3 a quantized character
// state; the rest is the record.
#include "net/character_checks.h"
#include "net/snapshot_assembly.h"
#include "tests/fuzz/fuzz_round_trip.h"

#include <cmath>
#include <cstdlib>

using namespace tervanix;

namespace {

template<typename T, typename Check>
void check_record(const uint8_t* data, size_t size, Check check)
{
    fuzz::check_round_trip<T>(data, size);
    if (auto const value = net::decode_message<T>(std::span(data, size)))
        check(*value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t const pick = data[0];
    ++data;
    --size;
    switch (pick) {
    case 0:
        check_record<net::GroundInventoryMessage>(data, size, [](const auto& message) {
            (void)net::validate_ground_inventory_message(message);
        });
        break;
    case 1:
        check_record<net::GroundShotEvent>(data, size, [](const auto& shot) {
            // A valid shot is finite and short.
            if (net::validate_ground_shot(shot) && !std::isfinite(shot.origin.x + shot.end.y))
                std::abort();
        });
        break;
    case 2:
        check_record<net::GroundEncounterInfo>(data, size, [](const auto& encounter) {
            if (net::validate_mission_spawns(encounter) && encounter.enemies.size() > 32)
                std::abort();
        });
        break;
    case 3:
        check_record<net::QuantCharacterState>(data, size, [](const auto& state) {
            auto const character = net::dequantize_character_state(state, 1);
            if (!character) {
                if (net::fmt_character_snapshot_error(character.error()).empty())
                    std::abort();
                return;
            }
            if (!(character->yaw > -3.1416 && character->yaw <= 3.1416) || std::fabs(character->look_pitch) > 1.5608f)
                std::abort();
        });
        break;
    default:
        break;
    }
    return 0;
}
