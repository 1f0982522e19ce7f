#pragma once
// Builds the static collision world of a character world visit away from the
// main thread: a "character-collision-loader" thread reads the cooked manifest
// once, then answers each request, in order, with the world built from the
// visit's collision scene (door pieces kept as triangles, one box per parked
// ship) or with the text of what went wrong. Nothing a file holds can take
// the client down: every failure is an answer.
//
//   CollisionLoader loader = spawn_collision_loader(assets_root);
//   request_collision_world(loader, visit, info.collision, info.doors, info.parked_ships);
//   while (auto result = poll_collision_loader(loader)) install(*result); // each frame

#include "assetfmt/collision_scene.h"
#include "assetfmt/manifest.h"
#include "assetfmt/mesh_file.h"
#include "character/collision_world.h"
#include "client/ground/door_store.h"
#include "common/content_hash.h"
#include "common/error.h"
#include "net/character_world.h"
#include "net/station_layout.h"
#include "net/world_visit.h"

#include <glm/glm.hpp>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tervanix::client {

struct CollisionLoadRequest {
    net::WorldVisit visit;
    std::string collision; // names both the render and the collision scene
    std::vector<net::DoorGroupInfo> doors;
    std::vector<net::ParkedShipInfo> parked_ships;
    std::optional<net::StationLayout> station_layout; // a player station's interior
};

struct LoadedCollisionWorld {
    ContentHash content_hash;
    net::WorldVisit visit;
    DoorColliderTable door_colliders; // per door group, in scene order
    std::map<uint64_t, character::StaticColliderId> parked_ship_colliders;
    std::string collision;
    character::CharacterCollisionWorld world;
};

struct CollisionLoadResult {
    net::WorldVisit visit;
    std::string collision;
    std::variant<LoadedCollisionWorld, std::string> outcome; // the world or what went wrong
};

// A queue that one thread may wait on; closing it wakes the waiter.
template<typename T>
class BlockingQueue {
public:
    bool push(T item)
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        m_items.push_back(std::move(item));
        m_ready.notify_one();
        return true;
    }
    // The next item; none once closed and empty.
    std::optional<T> wait_pop()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_closed || !m_items.empty(); });
        return take(lock);
    }
    std::optional<T> try_pop()
    {
        std::unique_lock lock(m_mutex);
        return take(lock);
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_all();
    }
    bool closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    std::optional<T> take(std::unique_lock<std::mutex>&)
    {
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_items;
    bool m_closed = false;
};

// Dropping it closes the requests and joins the thread, after the build in
// progress.
class CollisionLoader {
public:
    CollisionLoader() = default;
    CollisionLoader(CollisionLoader&&) noexcept = default;
    CollisionLoader& operator=(CollisionLoader&&) noexcept;
    ~CollisionLoader();

    std::shared_ptr<BlockingQueue<CollisionLoadRequest>> requests;
    std::shared_ptr<BlockingQueue<CollisionLoadResult>> results;
    std::optional<std::thread> thread;

private:
    void stop();
};

CollisionLoader spawn_collision_loader(std::filesystem::path assets_root);

// Queued without waiting; dropped when the loader has stopped.
void request_collision_world(CollisionLoader& loader, const net::WorldVisit& visit, const std::string& collision,
    const std::vector<net::DoorGroupInfo>& doors, const std::vector<net::ParkedShipInfo>& parked_ships,
    const std::optional<net::StationLayout>& station_layout = std::nullopt);

// The oldest result, without waiting.
std::optional<CollisionLoadResult> poll_collision_loader(CollisionLoader& loader);

struct SceneCollisionBuild {
    character::CharacterCollisionWorld world;
    DoorColliderTable door_colliders;
    ContentHash content_hash;
    std::map<uint64_t, character::StaticColliderId> parked_ship_colliders;
};

// The world of one collision scene and its parked ships. In a hangar the
// scene's door pieces are left out (the hangar's own door is the ship's way out).
// `read_mesh` reads a mesh file (load_mesh_file when empty); each mesh is read once a build.
using MeshFileReader = std::function<Result<MeshData>(const std::filesystem::path&)>;
Result<SceneCollisionBuild> build_collision_world_from_scene(const std::filesystem::path& assets_root,
    const assetfmt::Manifest& manifest, const std::string& scene_id, const std::vector<net::DoorGroupInfo>& doors,
    const std::vector<net::ParkedShipInfo>& parked_ships, bool hangar, const MeshFileReader& read_mesh = {});

// A player station's interior: one box per solid piece of its layout.
Result<character::CharacterCollisionWorld> build_station_collision_world(const net::StationLayout& layout);

// A scene box as the world takes it: centre, half extents and rotation vector
// of the collider transform times the box's own. A mirroring transform keeps
// the box's size and turns it the proper way.
struct BoxPlacement {
    character::Point3 center;
    character::Point3 half_extents;
    character::Point3 rotation; // axis times angle, radians
};
BoxPlacement place_oriented_box(const glm::mat4& collider, const assetfmt::OrientedBox& box);

// The answer to one request, with the manifest or the text of why it did not load.
CollisionLoadResult answer_collision_request(const std::filesystem::path& assets_root,
    const std::variant<assetfmt::Manifest, std::string>& manifest, CollisionLoadRequest request);

} // namespace tervanix::client
