// The on-foot characters as a player sees them: the pilot rig and the grey
// alien from the cooked set, each idle, walking, aiming, reloading and dead,
// drawn through the ground actor drawing on llvmpipe, one tile each, saved
// as build/artifacts/ground/characters.png. A tile without its character,
// a living armed one without its rifle, or a rifle away from the right hand
// fails.

#include "assetfmt/asset_root.h"
#include "client/ground/character_weapon.h"
#include "client/ground/ground_actors.h"
#include "engine/camera.h"
#include "engine/offscreen.h"
#include "tests/engine/png_file.h"
#include "tests/engine/test_gpu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numbers>
#include <thread>

namespace tervanix::client {
namespace {

constexpr uint32_t tile = 256;
constexpr auto load_limit = std::chrono::seconds(120);
constexpr auto capture_limit = std::chrono::milliseconds(60'000);
glm::dvec3 const eye { 2.3, -2.2, 1.5 };
glm::dvec3 const look_at { 0.0, 0.0, 0.9 };

enum class Look { Idle, Walk, Aim, Reload, Dead };

// Builds the whole state anew from the look and the tick, so calls for successive frames differ
// only by the tick. A tick of at least 24 is needed for Reload, which subtracts that much.
character::CharacterState posed_state(Look look, bool alien, uint64_t tick)
{
    character::CharacterState s;
    s.actor_kind = alien ? net::GroundActorKind { net::ground_actor_kind::GreyAlien { 0 } } : net::GroundActorKind { net::ground_actor_kind::Pilot {} };
    s.tick = tick;
    s.yaw = -0.35; // three quarters towards the camera, rifle side showing
    s.look_yaw = static_cast<float>(s.yaw);
    s.combat.counters = { static_cast<uint16_t>(alien ? 60 : 100), 30, 90 };
    s.suit_rgb = { 70, 110, 190 };
    s.weapon_profile.slot_mask = 0xFF;
    s.weapon_held = true;
    s.flags[character::WEAPON_HELD_FLAG] = true;
    switch (look) {
    case Look::Idle:
        break;
    case Look::Walk:
        // The velocity points along the yaw with a length of 1.5, so the figure walks straight
        // ahead and not sideways.
        s.velocity = { 1.5 * std::cos(s.yaw), 1.5 * std::sin(s.yaw), 0 };
        s.gait = 1;
        break;
    case Look::Aim:
        s.flags[character::AIMING_FLAG] = true;
        break;
    case Look::Reload:
        s.action = net::CharacterActionKind::Reload;
        // The start moves along with the tick, so the reload is 24 ticks old in every frame and
        // the picture shows that one moment of it.
        s.action_start_tick = tick - 24;
        break;
    case Look::Dead:
        s.combat.counters[0] = 0;
        break;
    }
    return s;
}

// One GPU context serves the whole suite, while each test has its own asset store, visuals and
// animators. These are members of the fixture and go away after each test, before
// TearDownTestSuite deletes the context the store was opened on.
class GroundCharactersSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto context = engine::test::create_test_gpu();
        ASSERT_TRUE(context) << context.error().one_line();
        s_gpu = new engine::GpuContext(std::move(*context));
    }
    static void TearDownTestSuite() { delete s_gpu; }

    // Only opens the store and requests the assets. A test has to call load() before it looks up a
    // skeleton or clip or draws.
    void SetUp() override
    {
        auto store = engine::open_asset_store(*s_gpu, assetfmt::default_asset_root());
        ASSERT_TRUE(store) << store.error().one_line();
        m_store.emplace(std::move(*store));
        VisualAssetRequests const requests = engine_visual_requests(*m_store);
        m_rig = load_weapon_visuals(requests);
        reset_ground_visuals(m_visuals, requests, net::WorldVisit {}, true);
    }

    // Asks for the clips, meshes, masks and skeletons of both characters, not just the ones in the
    // next picture, so a tile cannot come out wrong because an asset was late.
    bool rig_loaded() const
    {
        engine::AssetStore const& store = *m_store;
        bool loaded = loaded_skeleton(store, m_rig.skeleton) && loaded_skinned_mesh(store, m_rig.skinned_mesh)
            && loaded_bone_mask(store, m_rig.upper_body_mask) && loaded_prefab(store, m_rig.weapon_prefab)
            && loaded_skeleton(store, m_visuals.alien_skeleton) && m_visuals.alien_set
            && loaded_bone_mask(store, m_visuals.alien_set->upper_body_mask);
        for (auto const& [name, handle] : m_rig.clips)
            loaded = loaded && loaded_animation(store, handle);
        for (auto const& [name, handle] : m_visuals.alien_set->clips)
            loaded = loaded && loaded_animation(store, handle);
        for (uint32_t handle : m_visuals.alien_meshes)
            loaded = loaded && loaded_skinned_mesh(store, handle);
        for (uint32_t handle : m_visuals.alien_locomotion)
            loaded = loaded && loaded_animation(store, handle);
        for (uint32_t handle : *m_visuals.alien_death_clips)
            loaded = loaded && loaded_animation(store, handle);
        return loaded && loaded_animation(store, (*m_visuals.pilot_death_clip)[0]);
    }

    void load()
    {
        auto const deadline = std::chrono::steady_clock::now() + load_limit;
        while (!rig_loaded()) {
            engine::update_asset_store(*m_store, *s_gpu);
            // A failed asset would never count as loaded, so it ends the wait here instead of
            // using up the 120 seconds.
            ASSERT_EQ(m_store->failed, 0u) << "a character asset failed to load";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the character assets never finished loading";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    engine::DrawList frame_base() const
    {
        // The camera stands at the origin and looks along look_at - eye; the eye position itself
        // goes to draw_ground_actor. Both must use the same eye, or the figure leaves the middle
        // of the tile.
        engine::Camera const camera = engine::camera_look_at(glm::dvec3(0.0), look_at - eye, { 0, 0, 1 }, 1.0, 0.75, 0.05);
        engine::DrawList draw;
        draw.view_proj = engine::camera_view_proj(camera);
        draw.inv_view_proj = engine::camera_inv_view_proj(camera);
        glm::vec3 const sun = glm::normalize(glm::vec3(0.6f, -0.3f, 0.8f));
        draw.star_dir = sun;
        draw.star_color = { 4.0f, 3.9f, 3.7f };
        draw.shadow = engine::DirectionalShadowSettings { sun, 6.0f, 12.0f, 0.001f };
        draw.exposure = 1.0f;
        // Without bloom, no glow around the figure adds to the pixels that pixels_off counts.
        draw.bloom_strength = 0.0f;
        return draw;
    }

    // Runs the actor for a second of frames so fades and eased layers
    // settle, and returns the last frame's draw list.
    engine::DrawList animated(Look look, bool alien, uint32_t actor)
    {
        engine::DrawList draw;
        uint64_t tick = 2000;
        for (int frame = 0; frame < 60; ++frame) {
            // Starting from a new list each frame leaves one actor in the result. Keeping the old
            // list would gather the draws of all 60 frames and fail the check for a single skinned
            // mesh.
            draw = frame_base();
            draw.time = 10.0f + static_cast<float>(frame) / 60.0f;
            // The tick advances on every second frame, so 60 frames cover 30 ticks, from 2001 to
            // 2030.
            if (frame % 2 == 0)
                ++tick;
            character::CharacterState state = posed_state(look, alien, tick);
            // Half a second alive and half a second dead lets the death begin from a living pose,
            // as it does in play.
            if (look == Look::Dead && frame < 30)
                state.combat.counters[0] = 50; // alive first, then killed
            draw_ground_actor(m_actors, m_visuals, m_rig, *m_store, draw, eye, actor, state, 1.0f / 60.0f);
        }
        return draw;
    }

    static engine::GpuContext* s_gpu;
    std::optional<engine::AssetStore> m_store;
    CharacterVisualAssets m_rig;
    GroundVisuals m_visuals;
    CharacterAnimators m_actors;
};

engine::GpuContext* GroundCharactersSheet::s_gpu = nullptr;

// Counts the pixels where red, green or blue differs by more than 12 of 255; alpha is ignored.
// Against 100, a value of 113 counts and 112 does not. The break keeps a pixel that differs in
// several channels from counting more than once. Both pictures must have the same size, because
// one index serves both.
size_t pixels_off(engine::OffscreenPixels const& picture, engine::OffscreenPixels const& empty)
{
    size_t count = 0;
    for (size_t i = 0; i + 3 < picture.pixels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(picture.pixels[i + c]) - int(empty.pixels[i + c])) > 12) {
                ++count;
                break;
            }
    return count;
}

TEST_F(GroundCharactersSheet, RigAndAlienInEveryPose)
{
    load();
    auto target = engine::create_offscreen(*s_gpu, *m_store, tile, tile);
    // A failed capture is recorded and gives a picture without pixels; the size checks after each
    // call then end the test before anything is compared or copied.
    auto const capture = [&](engine::DrawList const& draw) {
        auto image = engine::wait_offscreen_capture(target, *s_gpu, *m_store, draw, capture_limit);
        EXPECT_TRUE(image) << image.error().one_line();
        return image ? std::move(*image) : engine::OffscreenPixels {};
    };
    // The scene without an actor, under the same camera and light, is what each tile is compared
    // with.
    engine::OffscreenPixels const empty = capture(frame_base());
    ASSERT_EQ(empty.pixels.size(), size_t(tile) * tile * 4);

    Look const looks[] = { Look::Idle, Look::Walk, Look::Aim, Look::Reload, Look::Dead };
    constexpr uint32_t columns = std::size(looks);
    uint32_t const width = columns * tile;
    // Five tiles by two make 1280 by 512 pixels of four bytes, white and opaque until the tiles
    // are copied in.
    std::vector<uint8_t> sheet(size_t(width) * 2 * tile * 4, 255);
    uint32_t actor = 10;
    for (uint32_t row = 0; row < 2; ++row) {
        bool const alien = row == 1;
        for (uint32_t column = 0; column < columns; ++column) {
            Look const look = looks[column];
            std::string const what = std::string(alien ? "alien " : "rig ") + std::to_string(column);
            // A new actor number for each tile, 11 to 20, keeps the animation state in m_actors
            // from carrying one look over into the next.
            engine::DrawList const draw = animated(look, alien, ++actor);
            ASSERT_EQ(draw.skinned.size(), 1u) << what;
            size_t const rifle_parts = draw.rigid.size();
            // The rifle is drawn as eight rigid parts. The dead alien must show none, while the
            // dead rig still has all eight.
            if (look == Look::Dead && alien)
                EXPECT_EQ(rifle_parts, 0u) << what;
            else
                EXPECT_EQ(rifle_parts, 8u) << what << " shows no rifle";
            engine::OffscreenPixels const picture = capture(draw);
            ASSERT_EQ(picture.pixels.size(), empty.pixels.size()) << what;
            // A tile has 65536 pixels, and a fortieth of that is 1638, so at least 1639 must
            // differ from the empty scene.
            EXPECT_GT(pixels_off(picture, empty), picture.pixels.size() / 4 / 40) << what << " is not visible";
            for (uint32_t y = 0; y < tile; ++y)
                std::copy_n(picture.pixels.data() + size_t(y) * tile * 4, tile * 4,
                    sheet.data() + (size_t(row * tile + y) * width + column * tile) * 4);
        }
    }
    // The EXPECT checks above do not stop the loop, so a sheet with a bad tile is still saved and
    // can be looked at; a failed ASSERT ends the test before this point.
    auto const path = std::filesystem::path(TERVANIX_ARTIFACT_DIR) / "ground" / "characters.png";
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(engine::test::write_rgba_png(path, sheet.data(), width, 2 * tile)) << path;
}

// The rifle's grip sits in the right hand: aiming, walking and reloading,
// for the rig and for the alien.
TEST_F(GroundCharactersSheet, RifleGripIsInTheRightHand)
{
    load();
    glm::vec4 const grip(-0.1f, 0.0f, -0.1f, 1.0f); // the cooked rifle's grip, in its own frame
    for (bool alien : { false, true }) {
        const SkeletonData& skeleton = *loaded_skeleton(*m_store, alien ? m_visuals.alien_skeleton : m_rig.skeleton);
        const CharacterWeaponVisual& visual = alien ? *m_visuals.alien_set->weapon_visual : m_rig.weapon_visual;
        // Lets the rest of the loop ask for a clip by name without caring which character it
        // belongs to.
        RigClipSource const clips = [&](std::string_view name) {
            return alien ? lookup_alien_clip(*m_visuals.alien_set, *m_store, name) : lookup_rig_clip(m_rig, *m_store, name);
        };
        for (std::string_view clip_name : { "rifle_aim_idle", "rifle_aim_walk_f", "rifle_reload" }) {
            // The loop also proves that rifle_aim_idle exists, which the barrel check after it
            // dereferences without asking again.
            const AnimationData* clip = clips(clip_name);
            ASSERT_TRUE(clip) << clip_name;
            engine::Pose const pose = engine::sample_animation(*clip, skeleton, 0.3f);
            auto const weapon = weapon_mount_matrix(visual.held, skeleton, pose);
            auto const hand = engine::bone_matrix_by_name(pose, skeleton, "hand_r");
            ASSERT_TRUE(weapon && hand) << clip_name;
            // The mount matrix takes a point from the rifle's own frame to model space, where the
            // hand bone is given too, so the two positions can be subtracted.
            glm::vec3 const grip_at(*weapon * grip);
            // The fourth column of the bone matrix is its translation, the position of the hand.
            glm::vec3 const hand_at((*hand)[3]);
            EXPECT_LT(glm::length(grip_at - hand_at), 0.16f) << (alien ? "alien " : "rig ") << clip_name;
        }
        // Aiming, the barrel points ahead (-y in model space) and level.
        engine::Pose const aiming = engine::sample_animation(*clips("rifle_aim_idle"), skeleton, 0.0f);
        // The first column is the rifle's own x axis as seen in model space. At unit length, a y
        // below -0.95 keeps the barrel within about 18 degrees of straight ahead, which bounds
        // both its tilt and its sideways swing.
        glm::vec3 const barrel = glm::normalize(glm::vec3((*weapon_mount_matrix(visual.held, skeleton, aiming))[0]));
        EXPECT_LT(barrel.y, -0.95f) << (alien ? "alien" : "rig");
    }
}

} // namespace
} // namespace tervanix::client
