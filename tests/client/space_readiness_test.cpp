// The answer to PrepareSpace: the hashes checked against a small manifest,
// the loads started through a scripted asset store, and the one answer per
// preparation that polling gives.
#include "client/play/space_readiness.h"
#include "net/snapshot_assembly.h"

#include <gtest/gtest.h>

#include <map>

namespace tervanix::client::play {
namespace {

namespace cr = net::client_reliable;
using assetfmt::AssetKind;

// Turns a readable word into a content hash, so that a manifest entry and a requirement agree when
// both are built from the same text: "skiff" matches "skiff", while "other sky" never matches
// "vesta".
ContentHash hash_of(std::string_view text)
{
    return ContentHash::of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Hands out handles in request order and answers each asset's state from a
// script; everything not scripted is still loading.
struct ScriptedStore {
    // Every request is recorded here, repeats included. The handle map would hide a second request
    // for the same id, so the tests count loads through these two lists.
    std::vector<std::string> environment_requests;
    std::vector<std::string> prefab_requests;
    std::map<std::string, engine::AssetHandle> handles;
    // The keys are those of the handle map, so an environment is scripted under its prefixed id,
    // such as "env:env/vesta", and a prefab under its plain one.
    std::map<std::string, AssetLoadState> states; // by id

    engine::AssetHandle handle(std::string_view id)
    {
        // The size is read before the insertion, so the first id gets handle 1 and the second gets
        // 2. An id seen before keeps the handle it already has.
        auto [it, added] = handles.try_emplace(std::string(id), engine::AssetHandle(handles.size() + 1));
        return it->second;
    }
    AssetLoadState state(engine::AssetHandle handle) const
    {
        // Searches backwards from the handle to its id. Handles are unique, so at most one id
        // matches; one without a scripted state falls through to Loading below.
        for (auto const& [id, h] : handles)
            if (h == handle)
                if (auto found = states.find(id); found != states.end())
                    return found->second;
        return asset_load::Loading {};
    }
    // Marks what has been requested so far, so it has to run after the order is handled. emplace
    // leaves a state that is already scripted, such as a failure, as it is.
    void make_resident()
    {
        for (auto const& [id, h] : handles)
            states.emplace(id, asset_load::Resident {});
    }
    // The callbacks hold a pointer to this store, which must therefore outlive the returned loads
    // and stay at the same address.
    SpaceLoads bind()
    {
        return SpaceLoads {
            .request_environment = [this](std::string_view id) {
                environment_requests.emplace_back(id);
                // The prefix keeps an environment and a prefab of the same id on separate handles,
                // since both kinds share one map.
                return handle("env:" + std::string(id));
            },
            .request_prefab = [this](std::string_view id) {
                prefab_requests.emplace_back(id);
                return handle(id);
            },
            .environment_state = [this](engine::AssetHandle h) { return state(h); },
            .prefab_state = [this](engine::AssetHandle h) { return state(h); },
        };
    }
};

// Four entries have hashes that good_order can match. The Lut entry carries text that does not
// parse as a hash and is used by a single failure case.
assetfmt::Manifest sample_manifest()
{
    assetfmt::Manifest manifest;
    manifest.insert(AssetKind::Prefab, "ships/skiff", "p/skiff.bin", hash_of("skiff").to_hex());
    manifest.insert(AssetKind::Prefab, "rocks/a", "p/rock_a.bin", hash_of("rock a").to_hex());
    manifest.insert(AssetKind::Prefab, "gates/ring", "p/ring.bin", hash_of("ring").to_hex());
    manifest.insert(AssetKind::Cubemap, "skies/vesta", "c/vesta.bin", hash_of("vesta").to_hex());
    manifest.insert(AssetKind::Lut, "luts/warm", "l/warm.bin", "not a hash");
    return manifest;
}

// The content is the text the hash is made from; it must equal the text given in sample_manifest
// for the requirement to pass.
net::SpaceAssetRequirement requirement(net::SpaceAssetKind kind, std::string id, std::string_view content)
{
    return { kind, std::move(id), hash_of(content) };
}

// A preparation whose hashes all match the sample manifest.
net::PrepareSpace good_order()
{
    net::PrepareSpace order;
    order.transition = { net::ZoneId { 7 }, 3 };
    order.environment = "env/vesta";
    order.hull_prefab = "ships/skiff";
    // The prefabs are deliberately not sorted, and the hull "ships/skiff" is listed as well as
    // named above, so the load test can see both the sorting and the removal of the duplicate.
    order.assets = {
        requirement(net::SpaceAssetKind::Prefab, "rocks/a", "rock a"),
        requirement(net::SpaceAssetKind::Cubemap, "skies/vesta", "vesta"),
        requirement(net::SpaceAssetKind::Prefab, "gates/ring", "ring"),
        requirement(net::SpaceAssetKind::Prefab, "ships/skiff", "skiff"),
    };
    // Folded after the list is complete, because the result depends on the hashes and their order.
    // A test that edits the list afterwards leaves this value stale unless it sets it again.
    order.content_hash = net::fold_content_hashes(order.assets);
    return order;
}

// Returns an optional so that it compares directly with what polling gives.
std::optional<net::ClientReliable> failed(const net::PrepareSpace& order, std::string reason)
{
    return net::ClientReliable { cr::SpaceFailed { order.transition, std::move(reason) } };
}

TEST(SpaceReadiness, ChecksFailBeforeAnyLoad)
{
    struct Case {
        const char* name;
        std::function<void(net::PrepareSpace&)> change;
        std::string reason;
    };
    // Each change is made after the set's hash was folded. In the first case the fold no longer
    // fits either, yet the reason names the asset: the checks of single assets come before the
    // check of the set.
    std::vector<Case> const cases {
        { "a hash differs", [](net::PrepareSpace& o) { o.assets[1].content_hash = hash_of("other sky"); },
            "destination asset hash mismatch: skies/vesta" },
        { "unknown asset", [](net::PrepareSpace& o) { o.assets[0].id = "rocks/b"; },
            "rocks/b: missing Prefab dependency rocks/b" },
        { "the kind decides the entry", [](net::PrepareSpace& o) { o.assets[1].kind = net::SpaceAssetKind::Lut; },
            "skies/vesta: missing Lut dependency skies/vesta" },
        { "an unreadable manifest hash", [](net::PrepareSpace& o) {
              // Appended behind four good assets and with the set's hash left unchanged, so the
              // unreadable entry must be reported ahead of the set mismatch.
              o.assets.push_back(requirement(net::SpaceAssetKind::Lut, "luts/warm", "warm"));
          }, "luts/warm: invalid manifest hash for luts/warm" },
        { "the set's hash differs", [](net::PrepareSpace& o) { o.content_hash = hash_of("another set"); },
            "destination asset-set hash mismatch" },
        { "the fold depends on the order", [](net::PrepareSpace& o) { std::swap(o.assets[0], o.assets[2]); },
            "destination asset-set hash mismatch" },
    };
    assetfmt::Manifest const manifest = sample_manifest();
    for (Case const& c : cases) {
        net::PrepareSpace order = good_order();
        c.change(order);
        ScriptedStore store;
        SpaceLoads const loads = store.bind();
        SpaceReadiness readiness;
        handle_prepare_space(readiness, manifest, loads, order);
        EXPECT_TRUE(store.environment_requests.empty()) << c.name;
        EXPECT_TRUE(store.prefab_requests.empty()) << c.name;
        // A failed check still counts as pending: the failure is kept until a poll hands it over,
        // and the second poll below finds nothing.
        EXPECT_TRUE(space_asset_set_pending(readiness)) << c.name;
        EXPECT_EQ(poll_space_preparation(readiness, loads), failed(order, c.reason)) << c.name;
        EXPECT_EQ(poll_space_preparation(readiness, loads), std::nullopt) << c.name;
        EXPECT_FALSE(space_asset_set_pending(readiness)) << c.name;
    }
}

TEST(SpaceReadiness, ManifestErrorAnswersEveryPreparation)
{
    // The slot holds either a manifest or the text of its loading error. With an error, that text
    // becomes the reason unchanged.
    ManifestSlot const manifest = std::string("loading asset manifest: reading manifest.ron: No such file");
    ScriptedStore store;
    SpaceLoads const loads = store.bind();
    SpaceReadiness readiness;
    for (int i = 0; i < 2; ++i) {
        net::PrepareSpace order = good_order();
        // A different epoch in each round shows that the answer carries the transition of its own
        // order and that the error is not used up by the first one.
        order.transition.epoch = uint64_t(i);
        handle_prepare_space(readiness, manifest, loads, order);
        EXPECT_EQ(poll_space_preparation(readiness, loads), failed(order, std::get<std::string>(manifest)));
    }
    EXPECT_TRUE(store.environment_requests.empty());
    EXPECT_TRUE(store.prefab_requests.empty());
}

TEST(SpaceReadiness, LoadsOncePerPrefabInByteOrderThenAnswersReady)
{
    ScriptedStore store;
    SpaceLoads const loads = store.bind();
    SpaceReadiness readiness;
    net::PrepareSpace const order = good_order();
    // The manifest is a temporary that is gone before the first poll, so the preparation must not
    // keep a reference to it.
    handle_prepare_space(readiness, sample_manifest(), loads, order);
    EXPECT_EQ(store.environment_requests, std::vector<std::string> { "env/vesta" });
    // The hull is also a listed prefab: requested once; the sky is no prefab.
    EXPECT_EQ(store.prefab_requests, (std::vector<std::string> { "gates/ring", "rocks/a", "ships/skiff" }));

    EXPECT_EQ(poll_space_preparation(readiness, loads), std::nullopt) << "all still loading";
    store.states["env:env/vesta"] = asset_load::Resident {};
    store.states["gates/ring"] = asset_load::Resident {};
    store.states["rocks/a"] = asset_load::Resident {};
    // Three of the four loads are resident here. One that is still loading is enough to hold back
    // the answer, and the preparation stays pending.
    EXPECT_EQ(poll_space_preparation(readiness, loads), std::nullopt) << "the hull is still loading";
    EXPECT_TRUE(space_asset_set_pending(readiness));
    store.states["ships/skiff"] = asset_load::Resident {};
    // The ready answer returns the transition and the set's hash exactly as the order gave them.
    EXPECT_EQ(poll_space_preparation(readiness, loads),
        (net::ClientReliable { cr::SpaceReady { order.transition, order.content_hash } }));
    EXPECT_EQ(poll_space_preparation(readiness, loads), std::nullopt) << "answered once";
    EXPECT_FALSE(space_asset_set_pending(readiness));
}

TEST(SpaceReadiness, EmptyRequirementListLoadsEnvironmentAndHull)
{
    ScriptedStore store;
    SpaceLoads const loads = store.bind();
    SpaceReadiness readiness;
    net::PrepareSpace order = good_order();
    // With no listed assets there is nothing to compare with the manifest, but the environment and
    // the hull are named by the order itself and are still loaded.
    order.assets.clear();
    order.content_hash = ContentHash {}; // the fold of no hashes
    handle_prepare_space(readiness, sample_manifest(), loads, order);
    EXPECT_EQ(store.environment_requests, std::vector<std::string> { "env/vesta" });
    EXPECT_EQ(store.prefab_requests, std::vector<std::string> { "ships/skiff" });
    store.make_resident();
    EXPECT_EQ(poll_space_preparation(readiness, loads),
        (net::ClientReliable { cr::SpaceReady { order.transition, order.content_hash } }));
}

TEST(SpaceReadiness, FirstLoadFailureIsTheReason)
{
    struct Case {
        const char* name;
        std::map<std::string, AssetLoadState> states;
        std::string reason;
    };
    // The environment's failure wins over any prefab's, and among prefabs the byte order of the
    // ids decides: "rocks/a" comes before "ships/skiff". The last case answers at once, although
    // the environment and two prefabs are still loading.
    std::vector<Case> const cases {
        { "the environment is asked first",
            { { "env:env/vesta", asset_load::Failed { "bad sky" } }, { "gates/ring", asset_load::Failed { "bad ring" } } },
            "bad sky" },
        { "then the prefabs in order",
            { { "rocks/a", asset_load::Failed { "bad rock" } }, { "ships/skiff", asset_load::Failed { "bad hull" } } },
            "bad rock" },
        { "a failure while others still load", { { "ships/skiff", asset_load::Failed { "bad hull" } } }, "bad hull" },
    };
    for (Case const& c : cases) {
        ScriptedStore store;
        SpaceLoads const loads = store.bind();
        SpaceReadiness readiness;
        net::PrepareSpace const order = good_order();
        handle_prepare_space(readiness, sample_manifest(), loads, order);
        // Scripted after the loads have started, so the failures are found by polling and not
        // while the order is handled.
        store.states = c.states;
        EXPECT_EQ(poll_space_preparation(readiness, loads), failed(order, c.reason)) << c.name;
        EXPECT_EQ(poll_space_preparation(readiness, loads), std::nullopt) << c.name;
    }
}

TEST(SpaceReadiness, NewOrderReplacesThePendingOneAndClearDropsIt)
{
    ScriptedStore store;
    SpaceLoads const loads = store.bind();
    SpaceReadiness readiness;
    net::PrepareSpace first = good_order();
    handle_prepare_space(readiness, sample_manifest(), loads, first);
    net::PrepareSpace second = good_order();
    // The first order has epoch 3, so the answer shows which of the two orders it belongs to.
    second.transition.epoch = 4;
    second.content_hash = hash_of("wrong");
    handle_prepare_space(readiness, sample_manifest(), loads, second);
    // Everything the first order asked for is now resident. Had it still been pending, this poll
    // would answer ready for epoch 3 instead of the second order's failure.
    store.make_resident();
    EXPECT_EQ(poll_space_preparation(readiness, loads), failed(second, "destination asset-set hash mismatch"));

    // All loads of this order are already resident, so without the clear the next poll would
    // answer ready.
    handle_prepare_space(readiness, sample_manifest(), loads, first);
    clear_space_preparation(readiness);
    EXPECT_FALSE(space_asset_set_pending(readiness));
    EXPECT_EQ(poll_space_preparation(readiness, loads), std::nullopt);
}

} // namespace
} // namespace tervanix::client::play
