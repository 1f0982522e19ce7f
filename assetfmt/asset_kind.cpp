/*
 * Turns a kind into its name and pins the kind count and last value.
 */
#include "assetfmt/asset_kind.h"

namespace tervanix::assetfmt {

static_assert(asset_kind_count == 14);
static_assert(static_cast<uint8_t>(AssetKind::Params) == 13);

std::string_view asset_kind_name(AssetKind kind) { return enum_variant_name(kind); }

} // namespace tervanix::assetfmt
