#pragma once
// Resource kinds and deposits: the records of "resources.ron". A kind's
// position in `kinds` is its kind number; deposits name their kind by id.

#include "common/error.h"
#include "common/record.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervanix::sim {

struct ResourceKindDef {
    std::string id;
    std::string display;
    int64_t price = 0;
    std::optional<int64_t> buy_price;
    std::array<float, 3> color {}; // (r, g, b) tint of objects of this kind
    bool operator==(const ResourceKindDef&) const = default;
};
TERVANIX_RECORD(ResourceKindDef, field("id", &ResourceKindDef::id), field("display", &ResourceKindDef::display),
    field("price", &ResourceKindDef::price), field("buy_price", &ResourceKindDef::buy_price),
    field("color", &ResourceKindDef::color));

struct DepositDef {
    std::string prefab; // the deposit object's prefab id
    std::string kind;   // a kind id of this file
    double units_per_m = 0;
    bool operator==(const DepositDef&) const = default;
};
TERVANIX_RECORD(DepositDef, field("prefab", &DepositDef::prefab), field("kind", &DepositDef::kind),
    field("units_per_m", &DepositDef::units_per_m));

struct ResourcesDef {
    std::vector<ResourceKindDef> kinds;
    std::vector<DepositDef> deposits;
    bool operator==(const ResourcesDef&) const = default;
};
TERVANIX_RECORD(ResourcesDef, field("kinds", &ResourcesDef::kinds), field("deposits", &ResourcesDef::deposits));

// The whole text of "resources.ron" to its record; a reading error under
// "parsing resources.ron". The kind limit, unknown kinds, repeated prefabs,
// prices and yields are the catalogue's checks.
Result<ResourcesDef> read_resources_file(std::string_view text);

// Each kind moved into a shared holder, in list order (the kind numbers).
std::vector<std::shared_ptr<const ResourceKindDef>> collect_resource_kinds(std::vector<ResourceKindDef>&& kinds);

} // namespace tervanix::sim
