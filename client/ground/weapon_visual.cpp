/*
 * Turns weapon visual documents into checked values: reading covers the form of the text,
 * validation the content, and the first failure ends the parse with an error. Both embedded
 * weapons take this same path and differ in how a failure ends, one stopping the program and the
 * other handing the error to its caller.
 */
#include "client/ground/weapon_visual.h"

#include "client/ground/embedded_documents.h"
#include "platform/os/fault_report.h"

#include <algorithm>

namespace tervanix::client {

namespace {

Result<void> validate_mount(const CharacterWeaponMount& mount)
{
    if (mount.anchors.empty() || std::ranges::any_of(mount.anchors, &std::string::empty))
        return make_error("weapon mount requires named skeleton anchors");
    TRY(validate_bone_transform(mount.transform));
    // Zero would flatten the weapon and a negative factor mirror it. NaN fails too, since it
    // compares false.
    if (!std::ranges::all_of(mount.transform.scale, [](float s) { return s > 0.0f; }))
        return make_error("weapon mount scale must be positive");
    return {};
}

} // namespace

ron::ReadResult<CharacterWeaponVisual> ron_read_character_weapon_visual(std::string_view text,
    const ron::ReadSettings& options)
{
    return ron::read_text<CharacterWeaponVisual>(text, options);
}

Result<void> validate_character_weapon_visual(const CharacterWeaponVisual& visual)
{
    if (visual.prefab.empty())
        return make_error("weapon prefab is required");
    TRY(validate_mount(visual.held));
    TRY(validate_mount(visual.stowed));
    return {};
}

Result<CharacterWeaponVisual> parse_character_weapon_visual(std::string_view text)
{
    auto visual = ron_read_character_weapon_visual(text);
    if (!visual)
        return std::unexpected(ron::to_error(visual.error()));
    TRY(validate_character_weapon_visual(*visual));
    return std::move(*visual);
}

const CharacterWeaponVisual& starter_weapon_visual()
{
    // A function-local static is initialised once, even with concurrent first calls, so the
    // returned reference stays valid for later callers.
    static const CharacterWeaponVisual visual = [] {
        auto parsed = parse_character_weapon_visual(STARTER_WEAPON_VISUAL_RON);
        if (!parsed)
            os::panic("validated starter weapon visual: " + parsed.error().one_line());
        return std::move(*parsed);
    }();
    return visual;
}

Result<CharacterWeaponVisual> alien_rifle_visual()
{
    // Parsed anew on each call; the caller owns the result.
    return parse_character_weapon_visual(ALIEN_RIFLE_MOUNT_RON);
}

} // namespace tervanix::client
