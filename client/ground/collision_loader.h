#pragma once
// Builds the static collision world of a character world visit away from the
// main thread: a "character-collision-loader" thread reads the cooked manifest
// once, then answers each request, in order, with the world built from the
// visit's collision scene (door pieces kept as triangles, one box per parked
// ship; character/scene_collision.h builds it) or with the text of what went
// wrong. Nothing a file holds can take the client down: every failure is an
// answer.
//
//   CollisionLoader loader = spawn_collision_loader(assets_root);
//   request_collision_world(loader, visit, info.collision, info.doors, info.parked_ships);
//   while (auto result = poll_collision_loader(loader)) install(*result); // each frame

#include "assetfmt/manifest.h"
#include "character/collision_world.h"
#include "character/scene_collision.h"
#include "common/content_hash.h"
#include "net/character_world.h"
#include "net/station_layout.h"
#include "net/world_visit.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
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
    character::DoorColliderTable door_colliders; // per door group, in scene order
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

// The answer to one request, with the manifest or the text of why it did not load.
CollisionLoadResult answer_collision_request(const std::filesystem::path& assets_root,
    const std::variant<assetfmt::Manifest, std::string>& manifest, CollisionLoadRequest request);

} // namespace tervanix::client
