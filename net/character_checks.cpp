#include "net/character_checks.h"

#include <fmt/format.h>

namespace tervanix::net {

namespace cse = character_snapshot_error;

std::string fmt_character_snapshot_error(const CharacterSnapshotError& error)
{
    struct Text {
        std::string operator()(const cse::NotFinite& e) const { return fmt::format("character {} is not finite", e.name); }
        std::string operator()(const cse::OutOfRange& e) const
        {
            return fmt::format("character {} is outside the quantized range", e.name);
        }
        std::string operator()(const cse::UnknownGait& e) const { return fmt::format("unknown quantized gait {}", e.value); }
        std::string operator()(const cse::UnknownAction& e) const
        {
            return fmt::format("unknown quantized action {}", e.value);
        }
        std::string operator()(const cse::UnknownActorKind& e) const
        {
            return fmt::format("unknown quantized actor kind {}", e.value);
        }
    };
    return std::visit(Text {}, error);
}

uint16_t ground_actor_kind_maximum(const GroundActorKind& kind)
{
    if (std::holds_alternative<ground_actor_kind::Pilot>(kind))
        return 100;
    if (std::holds_alternative<ground_actor_kind::GreyAlien>(kind))
        return 60;
    return 240;
}

uint8_t ground_actor_kind_variant(const GroundActorKind& kind)
{
    if (auto const* alien = std::get_if<ground_actor_kind::GreyAlien>(&kind))
        return alien->variant;
    if (auto const* commander = std::get_if<ground_actor_kind::GreyCommander>(&kind))
        return commander->variant;
    return 0;
}

} // namespace tervanix::net
