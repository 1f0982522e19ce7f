#pragma once
// What the inventory's item preview shows and when it must be captured
// again: a part by its definition, a weapon by its filled slots and their
// qualities, or nothing; and the rotation counted in steps of 1/60 rad, so
// that a still preview is never captured twice.
//
//   PreviewSubject subject = preview_subject(state);
//   if (subject != rendered || preview_rotation_step(state.preview_rotation) != rendered_step) capture(...);

#include "client/ground/ground_inventory.h"

#include <cstdint>
#include <string>
#include <variant>

namespace tervanix::client {

struct NoPreview {
    bool operator==(const NoPreview&) const = default;
};
struct PartPreview {
    uint8_t definition = 0; // the part's definition index
    bool operator==(const PartPreview&) const = default;
};
struct WeaponPreview {
    uint16_t slot_mask = 0;      // bit i: slot i filled
    uint16_t slot_qualities = 0; // slot i's quality at bits 2i and 2i + 1
    bool operator==(const WeaponPreview&) const = default;
};
using PreviewSubject = std::variant<NoPreview, PartPreview, WeaponPreview>;

// The Workbench tab shows the draft by its slots; other tabs the selected
// weapon (when its parts form a weapon) or part.
PreviewSubject preview_subject(const GroundInventoryState& state);

// rotation x 60 rounded half away from zero, saturated to 32 bits, 0 for NaN.
int32_t preview_rotation_step(float rotation);

// The prefab a subject is drawn from; empty for nothing.
std::string preview_prefab_id(const PreviewSubject& subject);

// Which prefab nodes a subject draws: every node for a part, node i < 8 only
// when slot i is filled for a weapon.
bool preview_draws_node(const PreviewSubject& subject, size_t node);

} // namespace tervanix::client
