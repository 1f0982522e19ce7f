/*
 * Runs collision builds on a worker thread fed by one queue and answering through another. The
 * worker loads the manifest once, keeps either it or the error text, and passes that to the build
 * for each request. Results carry the visit and scene name of their request, so the receiver can
 * match them to the visit it is in. Shutdown depends on order: the request queue must be closed
 * before the thread is joined.
 */
#include "client/ground/collision_loader.h"

#include "platform/os/thread_name.h"

namespace tervanix::client {

CollisionLoadResult answer_collision_request(const std::filesystem::path& assets_root,
    const std::variant<assetfmt::Manifest, std::string>& manifest, CollisionLoadRequest request)
{
    CollisionLoadResult result {request.visit, request.collision, std::string {}};
    if (const auto* failure = std::get_if<std::string>(&manifest)) {
        result.outcome = *failure;
        return result;
    }
    // Whether the visit is to a hangar comes from the kind of its world key and is handed on to
    // the scene builder.
    const bool hangar = std::holds_alternative<net::character_world_key::Hangar>(request.visit.key);
    auto built = character::build_collision_world_from_scene(assets_root, std::get<assetfmt::Manifest>(manifest),
        request.collision, request.doors, request.parked_ships, hangar);
    if (!built) {
        result.outcome = built.error().one_line();
        return result;
    }
    if (request.station_layout) {
        // The layout's boxes replace the scene's world; the scene still names the content.
        auto station = character::build_station_collision_world(*request.station_layout);
        if (!station) {
            result.outcome = station.error().one_line();
            return result;
        }
        // The door and ship collider ids belong to the scene world being replaced, so both tables
        // are emptied along with the swap.
        built->world = std::move(*station);
        built->door_colliders.clear();
        built->parked_ship_colliders.clear();
    }
    result.outcome = LoadedCollisionWorld {built->content_hash, request.visit, std::move(built->door_colliders),
        std::move(built->parked_ship_colliders), request.collision, std::move(built->world)};
    return result;
}

CollisionLoader spawn_collision_loader(std::filesystem::path assets_root)
{
    CollisionLoader loader;
    loader.requests = std::make_shared<BlockingQueue<CollisionLoadRequest>>();
    loader.results = std::make_shared<BlockingQueue<CollisionLoadResult>>();
    // The thread owns shares of both queues and its own copy of the path. It never refers to
    // `loader`, which can therefore be moved while the thread runs.
    loader.thread.emplace([requests = loader.requests, results = loader.results, root = std::move(assets_root)] {
        os::set_current_thread_name("character-collision-loader");
        std::variant<assetfmt::Manifest, std::string> manifest = std::string {};
        if (auto loaded = assetfmt::load_manifest(root / "manifest.ron"))
            manifest = std::move(*loaded);
        else
            manifest = "loading collision manifest: " + loaded.error().one_line();
        // `wait_pop` still hands out queued items after a close, so the loop ends once the queue
        // is both closed and drained.
        while (auto request = requests->wait_pop()) {
            // A file that cannot be built is an answer, never the end of the client.
            net::WorldVisit visit = request->visit;
            // The visit and scene name are copied first because the request is moved into the
            // build, and the catch branch still needs them for its answer.
            std::string collision = request->collision;
            CollisionLoadResult result = [&] {
                try {
                    return answer_collision_request(root, manifest, std::move(*request));
                } catch (const std::exception& failure) {
                    return CollisionLoadResult {visit, collision,
                        std::string("building collision world: ") + failure.what()};
                }
            }();
            if (!results->push(std::move(result)))
                break;
        }
        results->close();
    });
    return loader;
}

void request_collision_world(CollisionLoader& loader, const net::WorldVisit& visit, const std::string& collision,
    const std::vector<net::DoorGroupInfo>& doors, const std::vector<net::ParkedShipInfo>& parked_ships,
    const std::optional<net::StationLayout>& station_layout)
{
    if (loader.requests)
        loader.requests->push({visit, collision, doors, parked_ships, station_layout});
}

std::optional<CollisionLoadResult> poll_collision_loader(CollisionLoader& loader)
{
    if (!loader.results)
        return std::nullopt;
    return loader.results->try_pop();
}

// Closing wakes a worker waiting for requests; without it the join would never return. Null
// members are skipped, so this also works on a default, moved-from or already stopped loader. A
// moved-from optional can still hold an empty thread, hence the `joinable` check.
void CollisionLoader::stop()
{
    if (requests)
        requests->close();
    requests.reset();
    if (thread && thread->joinable())
        thread->join();
    thread.reset();
    results.reset();
}

// The current worker is stopped before its members are replaced, because assigning over a joinable
// std::thread terminates the program.
CollisionLoader& CollisionLoader::operator=(CollisionLoader&& other) noexcept
{
    if (this != &other) {
        stop();
        requests = std::move(other.requests);
        results = std::move(other.results);
        thread = std::move(other.thread);
    }
    return *this;
}

CollisionLoader::~CollisionLoader() { stop(); }

} // namespace tervanix::client
