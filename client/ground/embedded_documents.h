#pragma once
// Documents the client carries inside its executable rather than reading
// from disk: the character weapon visuals and the ground contact curves of
// the death animations. Their sources are the RON files in
// client/ground/embedded/, embedded byte for byte at build time.

#include <string_view>

namespace tervanix::client {

// The player character's starter weapon.
extern const std::string_view STARTER_WEAPON_VISUAL_RON;
// The rifle carried by the grey alien actors.
extern const std::string_view ALIEN_RIFLE_MOUNT_RON;

// Ground contact curves of the death clips, in table slot order.
extern const std::string_view RIFLE_DEATH_BACK_CURVE_RON;
extern const std::string_view ALIEN_DEATH_FRONT_CURVE_RON;
extern const std::string_view ALIEN_DEATH_BACK_CURVE_RON;

} // namespace tervanix::client
