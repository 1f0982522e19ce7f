// The pilot rig's animation on the CPU: 32 characters (walking, jogging and
// sprinting in every direction, standing, aiming, firing, reloading, equipping
// and holstering, one lying dead) each posed through its animator, its weapon
// aimed and placed, and its skinning palette built, for one frame. The peer is
// the least a skinned character costs: one clip sampled and its palette
// built. The figure is one character's time in microseconds.

#include "assetfmt/asset_root.h"
#include "assetfmt/manifest.h"
#include "bench/bench_report.h"
#include "client/ground/character_animation.h"
#include "client/ground/character_visual_assets.h"
#include "client/ground/character_weapon.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace tervanix;
using namespace tervanix::client;

// The rig loop, the animator vector, the item count and the printed figure all use this count.
// `actor_state` picks its dead character as actor 31, so a count below 32 would drop that case
// from the mix.
constexpr int actor_count = 32;

// Loaded once and only read while the benchmarks run. The clips are keyed by name without the id
// prefix, and `std::less<>` lets a `std::string_view` look one up without building a `std::string`
// in the timed loop.
struct Rig {
    SkeletonData skeleton;
    BoneMaskData mask;
    std::map<std::string, AnimationData, std::less<>> clips;
};

// All or nothing: a manifest, skeleton, mask or clip that does not load gives null, so no run is
// measured with a partial rig.
std::unique_ptr<Rig> load_rig()
{
    auto const root = assetfmt::default_asset_root();
    auto manifest = assetfmt::load_manifest(root / "manifest.ron");
    if (!manifest)
        return nullptr;
    // An id the manifest lacks, or an entry without a usable file path, becomes an empty path. It
    // goes to the loader as it is, and only the loader's result is tested.
    auto const path = [&](assetfmt::AssetKind kind, std::string_view id) -> std::filesystem::path {
        auto const* entry = manifest->get(kind, id);
        if (!entry)
            return {};
        auto file = assetfmt::asset_file_path(root, *entry);
        return file ? *file : std::filesystem::path();
    };
    auto rig = std::make_unique<Rig>();
    auto skeleton = load_skeleton_file(path(assetfmt::AssetKind::Skeleton, RIG_CHARACTER_ID));
    auto mask = load_bone_mask_file(path(assetfmt::AssetKind::BoneMask, RIG_UPPER_BODY_MASK));
    if (!skeleton || !mask)
        return nullptr;
    rig->skeleton = std::move(*skeleton);
    rig->mask = std::move(*mask);
    for (std::string_view name : mannequin_clip_names()) {
        auto clip = load_animation_file(path(assetfmt::AssetKind::Animation, std::string(RIG_CLIP_PREFIX) + std::string(name)));
        if (!clip)
            return nullptr;
        rig->clips.emplace(std::string(name), std::move(*clip));
    }
    return rig;
}

// A pure function of actor and tick, so each run poses the same crowd. The different moduli
// overlap the cases: actor 5 walks (5 % 4 = 1), is armed (5 % 3 = 2), crouches (5 % 7 = 5) and
// holsters (5 % 8 = 5).
character::CharacterState actor_state(int actor, uint64_t tick)
{
    character::CharacterState s;
    s.tick = tick;
    s.combat.counters[0] = actor == 31 ? 0 : 100;
    s.suit_rgb = { 90, 120, 200 };
    s.weapon_profile.slot_mask = 0x95;
    float const heading = float(actor) * 0.7f;
    // Speed and gait both follow `actor % 4` and must change together. Actor 6 gets 3.5 and gait
    // 2; its heading of 4.2 radians gives a velocity of about (-1.72, -3.05).
    float const speed = actor % 4 == 0 ? 0.0f : actor % 4 == 1 ? 1.6f : actor % 4 == 2 ? 3.5f : 6.0f;
    s.velocity = { speed * std::cos(heading), speed * std::sin(heading), 0 };
    s.gait = speed == 0 ? 0 : actor % 4 == 1 ? 1 : actor % 4 == 2 ? 2 : 3;
    s.yaw = float(actor) * 0.3f;
    s.look_yaw = float(s.yaw) + 0.4f;
    s.look_pitch = 0.1f;
    bool const armed = actor % 3 != 0;
    s.weapon_held = armed;
    s.flags[character::WEAPON_HELD_FLAG] = armed;
    s.flags[character::AIMING_FLAG] = armed && actor % 2 == 0;
    s.flags[character::CROUCHED_FLAG] = actor % 7 == 5;
    if (actor % 8 == 3) {
        // The start moves along with the tick, so the action stays at one age and never runs out:
        // actor 11 is 11 ticks into its reload in every frame. The subtraction is unsigned, so the
        // tick must not be smaller than the offset; the caller starts at 1000.
        s.action = net::CharacterActionKind::Reload;
        s.action_start_tick = tick - uint64_t(actor % 50);
    } else if (actor % 8 == 5) {
        // Of the actors that reach this branch, 5, 13 and 29 are armed and holster, while 21 is
        // unarmed and equips.
        s.action = armed ? net::CharacterActionKind::Holster : net::CharacterActionKind::Equip;
        s.action_start_tick = tick - uint64_t(actor % 60);
    }
    if (actor % 5 == 1) {
        // Always two ticks old, so these actors stay at the same moment after a shot however long
        // the benchmark runs.
        s.combat.shot_tick = tick - 2;
        s.combat.shot_value = 1;
    }
    return s;
}

void animate_32(benchmark::State& state, Rig const& rig)
{
    // Hands out pointers into `rig.clips`, which stay valid because the map is not changed during
    // the run. An unknown name gives null.
    RigClipSource const clips = [&rig](std::string_view name) -> const AnimationData* {
        auto found = rig.clips.find(name);
        return found == rig.clips.end() ? nullptr : &found->second;
    };
    CharacterWeaponVisual const& visual = starter_weapon_visual();
    // One animator per actor, kept across iterations, so what it carries from frame to frame
    // belongs to the same character.
    std::vector<CharacterAnimator> animators(actor_count);
    uint64_t tick = 1000;
    uint64_t frame = 0;
    float time = 0;
    for (auto _ : state) {
        for (int actor = 0; actor < actor_count; ++actor) {
            character::CharacterState const s = actor_state(actor, tick);
            engine::Pose pose = animate_rig_character(animators[size_t(actor)], clips, rig.skeleton, &rig.mask, s, time, 1.0f / 60.0f);
            // The order matters: aiming changes the pose in place, and both the weapon matrix and
            // the palette have to be built from the aimed pose.
            apply_weapon_aim(pose, rig.skeleton, visual, s);
            auto weapon = held_weapon_matrix(visual, rig.skeleton, pose, s);
            auto palette = engine::build_skinning_palette(pose, rig.skeleton);
            benchmark::DoNotOptimize(weapon);
            benchmark::DoNotOptimize(palette.data());
        }
        // Frames at 60 a second, ticks at 30.
        time += 1.0f / 60.0f;
        // The first two frames use tick 1000, the next two 1001, and so on, in step with the 1/60
        // s added to `time`.
        if (++frame % 2 == 0)
            ++tick;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * actor_count);
}

// Bypasses animator, mask and weapon to give the lower bound. Each actor samples the walk 0.03 s
// after the one before, up to 0.93 s for actor 31, so they do not all ask for the same instant.
// `at` throws if the rig has no such clip.
void sample_and_skin_32(benchmark::State& state, Rig const& rig)
{
    AnimationData const& walk = rig.clips.at("relaxed_walk_f");
    float time = 0;
    for (auto _ : state) {
        for (int actor = 0; actor < actor_count; ++actor) {
            engine::Pose pose = engine::sample_animation(walk, rig.skeleton, time + float(actor) * 0.03f);
            auto palette = engine::build_skinning_palette(pose, rig.skeleton);
            benchmark::DoNotOptimize(palette.data());
        }
        time += 1.0f / 60.0f;
    }
}

} // namespace

int main(int argc, char** argv)
{
    auto const rig = load_rig();
    if (!rig) {
        std::fprintf(stderr, "the cooked rig is missing (build the cooked_assets target)\n");
        std::printf("animate_us_per_actor=nan\n");
        return 1;
    }
    benchmark::RegisterBenchmark("character_animate_32", [&](benchmark::State& s) { animate_32(s, *rig); })
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark("one_clip_sampled_and_skinned_32", [&](benchmark::State& s) { sample_and_skin_32(s, *rig); })
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(1.0);
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    // The library can append settings such as the minimum time to a benchmark's name, so an exact
    // lookup could miss. `lower_bound` finds the first name not below the prefix, and
    // `starts_with` rejects another benchmark's entry, as when a filter left this one out.
    auto const found = seconds.lower_bound("character_animate_32");
    if (found == seconds.end() || !found->first.starts_with("character_animate_32")) {
        std::printf("animate_us_per_actor=nan\n");
        return 1;
    }
    // The entry is the time of a whole iteration: 0.00064 s over 32 actors prints 20.00.
    std::printf("animate_us_per_actor=%.2f\n", found->second / actor_count * 1e6);
    return 0;
}
