// The seed corpora of the GM duty stream and economy snapshot fuzz targets
// (tests/fuzz/corpus/gm_server_message/ and economy_snapshot/) are the
// encodings of the sample messages and a few refusals. The disabled test
// writes them again:
//   net_tests --gtest_also_run_disabled_tests --gtest_filter=FamilyFuzzSeeds.DISABLED_Write
#include "net/economy_diagnostics.h"
#include "net/gm_messages.h"
#include "net/wire_rules.h"
#include "tests/net/fuzz_seed_files.h"
#include "tests/support/family_samples.h"

#include <gtest/gtest.h>

namespace tervanix::net {
namespace {

using Bytes = std::vector<uint8_t>;

using Seed = test::FuzzSeed;

// Names and sample messages pair up by position, and the loop stops at the shorter list, so a
// sample added without a name here yields no seed.
std::vector<Seed> family_seeds()
{
    std::vector<Seed> out;
    std::vector<std::string> const gm_names = { "accepted", "refused", "heartbeat", "observer_attached",
        "camera_moved", "observer_detached", "zone_reliable", "zone_snapshot", "revoked", "logged_out",
        "possession_started", "possession_ended", "pilot_action_result" };
    auto gm = samples::gm_server_messages();
    for (size_t i = 0; i < gm.size() && i < gm_names.size(); ++i) {
        // The encoder returns SecretBytes while a seed holds a plain vector, so the bytes are
        // copied out.
        SecretBytes const bytes = encode_gm_server_message(gm[i]);
        out.push_back({ "gm_server_message", gm_names[i], Bytes(bytes.bytes().begin(), bytes.bytes().end()) });
    }
    // The variants run from 0 to 12, so 13 is the first index refused.
    out.push_back({ "gm_server_message", "index_13", { 13 } });
    // An Accepted message listing one capability, whose index 33 is one past the last valid one,
    // 32.
    out.push_back({ "gm_server_message", "capability_33", { 0, 1, 2, 1, 33, 3, 0 } });

    EconomyDiagnosticsSnapshot const full = samples::economy_snapshot();
    out.push_back({ "economy_snapshot", "full", encode_message(full) });
    out.push_back({ "economy_snapshot", "empty", encode_message(EconomyDiagnosticsSnapshot {}) });
    EconomyDiagnosticsSnapshot routes = full;
    // The sample route already has three zones. Seventeen more make twenty, and the resize keeps
    // the sample's three followed by zones 0 to 13, which fills the route bound exactly.
    for (uint32_t zone = 0; zone < 17; ++zone)
        routes.fleets.rows[0].route.rows.push_back(ZoneId { zone });
    routes.fleets.rows[0].route.rows.resize(17);
    out.push_back({ "economy_snapshot", "route_17", encode_message(routes) });
    return out;
}

TEST(FamilyFuzzSeeds, DISABLED_Write)
{
    EXPECT_TRUE(test::write_fuzz_seeds(family_seeds()));
}

TEST(FamilyFuzzSeeds, EverySeedIsCurrent)
{
    // A changed sample or encoding fails here until the seeds are written again.
    EXPECT_EQ(test::stale_fuzz_seeds(family_seeds()), std::vector<std::string> {})
        << "run FamilyFuzzSeeds.DISABLED_Write";
}

} // namespace
} // namespace tervanix::net
