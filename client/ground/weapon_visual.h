#pragma once
// Character weapon visuals: the prefab that draws a hand-held weapon and
// where it sits on a character's skeleton while held and while stowed. Each
// mount names skeleton anchors in order of preference and the weapon's
// placement in the space of the first anchor that resolves.
//
//     Result<CharacterWeaponVisual> visual = parse_character_weapon_visual(STARTER_WEAPON_VISUAL_RON);

#include "assetfmt/skeletal.h"
#include "common/error.h"
#include "common/record.h"
#include "platform/ron/ron_reader.h"

#include <string>
#include <string_view>
#include <vector>

namespace tervanix::client {

struct CharacterWeaponMount {
    std::vector<std::string> anchors; // socket or bone names, first match wins
    BoneTransform transform;
    bool operator==(const CharacterWeaponMount&) const = default;
};
TERVANIX_RECORD(CharacterWeaponMount,
    field("anchors", &CharacterWeaponMount::anchors),
    field("transform", &CharacterWeaponMount::transform));

struct CharacterWeaponVisual {
    std::string prefab; // prefab asset id of the weapon's model
    CharacterWeaponMount held;
    CharacterWeaponMount stowed;
    bool operator==(const CharacterWeaponVisual&) const = default;
};
TERVANIX_RECORD(CharacterWeaponVisual,
    field("prefab", &CharacterWeaponVisual::prefab),
    field("held", &CharacterWeaponVisual::held),
    field("stowed", &CharacterWeaponVisual::stowed));

// The document's form only, with the given reader options.
ron::ReadResult<CharacterWeaponVisual> ron_read_character_weapon_visual(std::string_view text,
    const ron::ReadSettings& options = {});

// Nothing, or the first broken rule: "weapon prefab is required", then for
// held and stowed in turn "weapon mount requires named skeleton anchors",
// the bone transform check's message, "weapon mount scale must be positive".
Result<void> validate_character_weapon_visual(const CharacterWeaponVisual& visual);

// Reads and checks; a reading error is returned as its one line.
Result<CharacterWeaponVisual> parse_character_weapon_visual(std::string_view text);

// The player character's starter weapon, read and checked on first use. The
// embedded document is a fault of the build when it fails: the program stops.
const CharacterWeaponVisual& starter_weapon_visual();

// The grey aliens' rifle, read and checked; on failure the aliens carry no
// weapon and the caller reports why.
Result<CharacterWeaponVisual> alien_rifle_visual();

} // namespace tervanix::client
