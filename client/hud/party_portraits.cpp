/*
 * Turns the suit colours of a party into small pictures. The once-a-frame update first matches the
 * cached entries to the colours in use and queues new ones as Pending, then collects a running
 * capture, and after that starts the next from the front of the queue. An entry moves from Pending
 * through Baking to Ready, or to Failed. This logic reaches the GPU through the callbacks in
 * PortraitServices, which the second half binds to the engine.
 */
#include "client/hud/party_portraits.h"

#include "engine/animation.h"
#include "engine/assets.h"
#include "engine/camera.h"
#include "engine/frame.h"

#include <glm/gtc/matrix_transform.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <set>

namespace tervanix::client::hud {
namespace {

// The suited pilot body, its own skeleton and the relaxed idle cooked for that
// skeleton: the pose is sampled on the skeleton the clip was made for, and the
// suit material takes the member's colour.
constexpr std::string_view portrait_mesh = "characters/ue4_mannequin";
constexpr std::string_view portrait_skeleton = "characters/ue4_mannequin";
constexpr std::string_view portrait_animation = "characters/ue4_mannequin/relaxed_idle";
constexpr uint32_t portrait_size = 128;

void warn(std::string_view message, std::string_view error)
{
    spdlog::warn("[client::party_portrait] {} message=\"{}\" error=\"{}\"", message, message, error);
}

// The key must not be a reference into the queue, whose elements shift during the erase; callers
// pass their own copy or a key held by the map.
void drop_from_queue(PortraitCache& cache, const PortraitKey& key)
{
    std::erase(cache.queue, key);
}

void drop_entry(PortraitCache& cache, const PortraitServices& services, std::map<PortraitKey, PortraitEntry>::iterator it)
{
    if (it->second.texture && services.free_texture)
        services.free_texture(*it->second.texture);
    // The key lives inside the map node, so the queue is cleaned before the erase destroys it.
    drop_from_queue(cache, it->first);
    cache.entries.erase(it);
}

// Needs a capture in flight, since the key is read from in_flight unchecked. NotReady changes
// nothing and the capture is polled again at the next update; any other answer frees the slot
// first, so a failure also lets the queue move on.
void finish_capture(PortraitCache& cache, const PortraitServices& services)
{
    BakePoll result = services.poll(cache);
    if (std::holds_alternative<bake_poll::NotReady>(result))
        return;
    PortraitKey const key = *cache.in_flight;
    cache.in_flight.reset();
    if (auto const* failed = std::get_if<bake_poll::Failed>(&result)) {
        warn("could not read back party portrait", failed->error);
        store_portrait_result(cache, services, key, std::nullopt);
        return;
    }
    auto const& pixels = std::get<bake_poll::Pixels>(result);
    // Four bytes a pixel, so a 128 x 128 capture must bring 65536.
    if (pixels.rgba.size() != size_t(pixels.width) * pixels.height * 4) {
        warn("could not upload party portrait", "portrait capture returned an invalid RGBA byte count");
        store_portrait_result(cache, services, key, std::nullopt);
        return;
    }
    // A capture whose member left meanwhile is dropped before any upload.
    if (!cache.entries.contains(key))
        return;
    auto uploaded = services.upload(portrait_texture_name(key), pixels);
    if (auto const* error = std::get_if<std::string>(&uploaded)) {
        warn("could not upload party portrait", *error);
        store_portrait_result(cache, services, key, std::nullopt);
        return;
    }
    store_portrait_result(cache, services, key, std::get<engine::UiTextureId>(uploaded));
}

// Skips stale keys until one can be tried, and tries at most one. Waiting leaves that key at the
// front, so it is tried again at the next update and the keys behind it wait too.
void start_next_bake(PortraitCache& cache, const PortraitServices& services)
{
    if (cache.entries.empty()) {
        cache.queue.clear();
        return;
    }
    while (!cache.queue.empty()) {
        // A copy, not a reference: the queue element is removed below, on failure through
        // store_portrait_result, while the key is still in use.
        PortraitKey const key = cache.queue.front();
        auto const entry = cache.entries.find(key);
        if (entry == cache.entries.end() || entry->second.state != PortraitState::Pending) {
            cache.queue.pop_front();
            continue;
        }
        BakeStart const start = services.begin_bake(cache, key);
        if (std::holds_alternative<bake_start::Waiting>(start))
            return;
        if (auto const* failed = std::get_if<bake_start::Failed>(&start)) {
            warn("could not bake party portrait", failed->error);
            store_portrait_result(cache, services, key, std::nullopt);
            return;
        }
        if (entry->second.texture && services.free_texture)
            services.free_texture(*entry->second.texture);
        entry->second.texture.reset();
        entry->second.state = PortraitState::Baking;
        drop_from_queue(cache, key);
        cache.in_flight = key;
        return;
    }
}

} // namespace

std::string portrait_texture_name(const PortraitKey& key)
{
    return fmt::format("party-portrait-v{}-{:02x}{:02x}{:02x}", key.version, key.rgb[0], key.rgb[1], key.rgb[2]);
}

void store_portrait_result(PortraitCache& cache, const PortraitServices& services, const PortraitKey& key,
    std::optional<engine::UiTextureId> texture)
{
    // A colour that left and came back during its own capture is queued again as Pending. The
    // finished picture serves it, so the second bake is taken off the queue.
    drop_from_queue(cache, key);
    auto const entry = cache.entries.find(key);
    if (entry == cache.entries.end()) {
        if (texture && services.free_texture)
            services.free_texture(*texture);
        return;
    }
    // The old picture is released unless the same id is being stored again, which would leave the
    // entry with a freed texture.
    if (entry->second.texture && entry->second.texture != texture && services.free_texture)
        services.free_texture(*entry->second.texture);
    entry->second.texture = texture;
    // Failed lasts as long as the entry: start_next_bake takes Pending entries and the update
    // queues new keys, so another try comes after the colour has left the party and returned.
    entry->second.state = texture ? PortraitState::Ready : PortraitState::Failed;
}

void update_party_portraits(PortraitCache& cache, const PortraitServices& services,
    const std::vector<net::PartyMember>* members)
{
    // The wanted set is capped at the capacity, so refreshing it never has
    // to evict a key that is wanted this frame.
    std::set<PortraitKey> wanted;
    // Without a party the set stays empty and the loop below drops every entry. Equal colours
    // merge, so four members in two colours want two pictures.
    if (members)
        for (const net::PartyMember& member : *members) {
            if (wanted.size() >= portrait_capacity)
                break;
            wanted.insert({ 1, member.appearance.suit_rgb });
        }
    for (auto it = cache.entries.begin(); it != cache.entries.end();) {
        auto const next = std::next(it);
        if (!wanted.contains(it->first))
            drop_entry(cache, services, it);
        it = next;
    }
    for (const PortraitKey& key : wanted) {
        cache.use_counter = cache.use_counter == UINT64_MAX ? 1 : cache.use_counter + 1;
        if (auto const entry = cache.entries.find(key); entry != cache.entries.end()) {
            entry->second.last_used = cache.use_counter;
            continue;
        }
        // Room is made before the insert: at 31 entries or fewer the new one makes 32 at most.
        // Wanted keys are no candidates, and the break ends the loop when nothing else can go.
        while (cache.entries.size() > portrait_capacity - 1) {
            auto oldest = cache.entries.end();
            for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
                if (!wanted.contains(it->first) && (oldest == cache.entries.end() || it->second.last_used < oldest->second.last_used))
                    oldest = it;
            if (oldest == cache.entries.end())
                break;
            drop_entry(cache, services, oldest);
        }
        cache.entries[key] = PortraitEntry { PortraitState::Pending, std::nullopt, cache.use_counter };
        cache.queue.push_back(key);
    }
    // A capture still running blocks the next, as both would use the baker's one target. A
    // finished one makes room for a start in this same call.
    if (cache.in_flight) {
        finish_capture(cache, services);
        if (cache.in_flight)
            return;
    }
    start_next_bake(cache, services);
}

// The pointer leads into the map and is good until an update removes the entry. A found entry can
// lack a texture, while Pending or Baking or after a failure.
const PortraitEntry* find_portrait(const PortraitCache& cache, const PortraitKey& key)
{
    auto const found = cache.entries.find(key);
    return found == cache.entries.end() ? nullptr : &found->second;
}

// ---- the engine binding ----

namespace {

// Kept in the cache as an untyped shared_ptr, which still destroys it as this type; the callbacks
// cast it back.
struct EngineBaker {
    engine::OffscreenTarget target;
    engine::AssetHandle mesh = 0;
    engine::AssetHandle skeleton = 0;
    engine::AssetHandle animation = 0;
};

// Byte 255 gives 1 and 128 about 0.216; 10 (0.039) still takes the straight segment near black, 11
// (0.043) the curve.
float srgb_to_linear(uint8_t value)
{
    float const c = value / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Everything but the tint is constant: pose and time at 0.35, camera, light. Equal keys therefore
// give equal pictures, which is what lets members share one.
engine::DrawList portrait_draw_list(const engine::SkinnedMeshAsset& mesh, const SkeletonData& skeleton,
    const AnimationData& clip, engine::AssetHandle mesh_handle, const PortraitKey& key)
{
    engine::Pose const pose = engine::sample_animation(clip, skeleton, 0.35f);
    glm::dvec3 const eye { 1.24, -0.48, 1.63 };
    engine::Camera const camera = engine::camera_look_at(eye, { 0, 0, 1.55 }, { 0, 0, 1 }, 1.0, 32.0 * M_PI / 180.0, 0.1);
    engine::DrawList draw;
    engine::SkinnedInstance instance;
    instance.palette = engine::build_skinning_palette(pose, skeleton);
    // glm applies the last factor first: the body is turned 90 degrees about the upright axis,
    // then moved by minus the eye, into coordinates relative to the camera.
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(-eye));
    model = glm::rotate(model, glm::radians(90.0f), glm::vec3(0, 0, 1));
    instance.model = model;
    instance.handle = mesh_handle;
    instance.tint = { srgb_to_linear(key.rgb[0]), srgb_to_linear(key.rgb[1]), srgb_to_linear(key.rgb[2]), 1.0f };
    (void)mesh;
    draw.skinned.push_back(std::move(instance));
    draw.view_proj = engine::camera_view_proj(camera);
    draw.inv_view_proj = engine::camera_inv_view_proj(camera);
    glm::vec3 const light = glm::normalize(glm::vec3(0.48f, -0.28f, 0.83f));
    draw.shadow = engine::DirectionalShadowSettings { light, 3.0f, 8.0f, 0.0015f };
    draw.star_dir = light;
    draw.star_color = { 5, 5, 5 };
    draw.exposure = 1;
    draw.bloom_strength = 0;
    draw.time = 0.35f;
    return draw;
}

} // namespace

// The callbacks hold the frame by reference, so the services must not be used after that frame is
// gone. What has to last between frames, the target and the asset handles, sits in the cache's
// baker.
PortraitServices engine_portrait_services(const engine::FrameContext& frame)
{
    PortraitServices services;
    services.begin_bake = [&frame](PortraitCache& cache, const PortraitKey& key) -> BakeStart {
        if (!cache.baker) {
            auto baker = std::make_shared<EngineBaker>();
            baker->mesh = engine::request_skinned_mesh(frame.assets, portrait_mesh);
            baker->skeleton = engine::request_skeleton(frame.assets, portrait_skeleton);
            baker->animation = engine::request_animation(frame.assets, portrait_animation);
            baker->target = engine::frame_create_offscreen(frame, portrait_size, portrait_size);
            cache.baker = baker;
        }
        auto& baker = *static_cast<EngineBaker*>(cache.baker.get());
        engine::AssetStore const& store = frame.assets;
        auto const* mesh = baker.mesh < store.skinned_meshes.size() && store.skinned_meshes[baker.mesh]
            ? &*store.skinned_meshes[baker.mesh] : nullptr;
        auto const skeleton = baker.skeleton < store.skeletons.size() ? store.skeletons[baker.skeleton] : nullptr;
        auto const clip = baker.animation < store.animations.size() ? store.animations[baker.animation] : nullptr;
        if (!mesh || !skeleton || !clip) {
            // A store without a loader fails every request: the portrait is
            // marked failed rather than holding the queue.
            if (!store.loader)
                return bake_start::Failed { "asset loader is unavailable" };
            return bake_start::Waiting {};
        }
        if (clip->skeleton != skeleton->id)
            return bake_start::Failed { "party portrait animation skeleton does not match the pilot skeleton" };
        engine::DrawList const draw = portrait_draw_list(*mesh, *skeleton, *clip, baker.mesh, key);
        auto begun = engine::frame_begin_offscreen_capture(frame, baker.target, draw);
        if (!begun)
            return bake_start::Failed { begun.error().one_line() };
        return bake_start::Started {};
    };
    services.poll = [&frame](PortraitCache& cache) -> BakePoll {
        // The baker exists by now: polling needs in_flight, which start_next_bake sets after
        // begin_bake has made the baker and answered Started.
        auto& baker = *static_cast<EngineBaker*>(cache.baker.get());
        auto polled = engine::frame_poll_offscreen(frame, baker.target);
        if (!polled)
            return bake_poll::Failed { polled.error().one_line() };
        if (!*polled)
            return bake_poll::NotReady {};
        return bake_poll::Pixels { std::move((*polled)->pixels), (*polled)->width, (*polled)->height };
    };
    services.upload = [&frame](const std::string&, const bake_poll::Pixels& pixels)
        -> std::variant<engine::UiTextureId, std::string> {
        if (!frame.ui_images)
            return std::string("no UI pictures in this frame");
        auto const id = frame.ui_images->upload(pixels.width, pixels.height, pixels.rgba);
        if (!id)
            return std::string("the UI refused the picture");
        return *id;
    };
    services.free_texture = [&frame](engine::UiTextureId id) {
        if (frame.ui_images)
            frame.ui_images->release(id);
    };
    return services;
}

} // namespace tervanix::client::hud
