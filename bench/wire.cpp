// Encoding and decoding speed of the wire codec on a record of mixed fields,
// against memcpy of the same bytes in the same run.
// Last line: wire_decode_vs_memcpy=X, decode time over memcpy time.
#include "bench/bench_report.h"
#include "net/bounded.h"
#include "net/ids.h"
#include "net/wire_rules.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tervanix::net::bench {

TERVANIX_ENUM(EntityKind, uint8_t, Ship, Asteroid, Station, Gate, Planet, Wreck);

struct Entity {
    NetId id;
    EntityKind kind = EntityKind::Ship;
    int32_t dx = 0;
    int32_t dy = 0;
    uint16_t heading = 0;
    int16_t vx = 0;
    int16_t vy = 0;
    uint8_t hp = 0;
    uint8_t shield = 0;
    std::optional<NetId> target;
    FixedVec<uint16_t, 8> turrets;
    bool firing = false;
};
TERVANIX_RECORD(Entity,
    field("id", &Entity::id),
    field("kind", &Entity::kind),
    field("dx", &Entity::dx),
    field("dy", &Entity::dy),
    field("heading", &Entity::heading),
    field("vx", &Entity::vx),
    field("vy", &Entity::vy),
    field("hp", &Entity::hp),
    field("shield", &Entity::shield),
    field("target", &Entity::target),
    field("turrets", &Entity::turrets),
    field("firing", &Entity::firing));

struct Station {
    StationId id;
    std::string name;
    double x = 0;
    double y = 0;
    float radius = 0;
    PilotId owner;
    std::vector<std::string> services;
};
TERVANIX_RECORD(Station,
    field("id", &Station::id),
    field("name", &Station::name),
    field("x", &Station::x),
    field("y", &Station::y),
    field("radius", &Station::radius),
    field("owner", &Station::owner),
    field("services", &Station::services));

struct ZoneState {
    ZoneId zone;
    uint64_t tick = 0;
    std::string name;
    int64_t origin_x = 0;
    int64_t origin_y = 0;
    std::vector<Station> stations;
    std::vector<Entity> entities;
    std::vector<uint8_t> opaque;
};
TERVANIX_RECORD(ZoneState,
    field("zone", &ZoneState::zone),
    field("tick", &ZoneState::tick),
    field("name", &ZoneState::name),
    field("origin_x", &ZoneState::origin_x),
    field("origin_y", &ZoneState::origin_y),
    field("stations", &ZoneState::stations),
    field("entities", &ZoneState::entities),
    field("opaque", &ZoneState::opaque));

// A busy zone: a few dozen stations and some thousand entities, about 100 KB
// on the wire.
ZoneState make_zone()
{
    ZoneState zone;
    zone.zone = ZoneId { 12 };
    zone.tick = 123'456'789;
    zone.name = "Outer Kessel Reach";
    zone.origin_x = -4'000'000'000;
    zone.origin_y = 17;
    uint32_t seed = 1;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int i = 0; i < 40; ++i) {
        Station station;
        station.id = StationId { 1000u + i };
        station.name = "Station " + std::to_string(i) + " of the long reach";
        station.x = double(next()) * 0.37;
        station.y = -double(next()) * 0.11;
        station.radius = 450.5f;
        station.owner = PilotId { next() };
        station.services = { "market", "repair", "shipyard" };
        zone.stations.push_back(std::move(station));
    }
    for (int i = 0; i < 4000; ++i) {
        Entity entity;
        entity.id = NetId { 5000u + i };
        entity.kind = static_cast<EntityKind>(next() % 6);
        entity.dx = static_cast<int32_t>(next() % 2'000'000) - 1'000'000;
        entity.dy = static_cast<int32_t>(next() % 200) - 100;
        entity.heading = static_cast<uint16_t>(next());
        entity.vx = static_cast<int16_t>(next() % 600) - 300;
        entity.vy = static_cast<int16_t>(next() % 60) - 30;
        entity.hp = static_cast<uint8_t>(next());
        entity.shield = 255;
        if (i % 3 == 0)
            entity.target = NetId { next() % 100'000 };
        for (uint32_t t = 0; t < next() % 3; ++t)
            entity.turrets.push_back(static_cast<uint16_t>(next()));
        entity.firing = i % 5 == 0;
        zone.entities.push_back(entity);
    }
    zone.opaque.assign(4096, 0xAB);
    return zone;
}

ZoneState const g_zone = make_zone();
std::vector<uint8_t> const g_bytes = encode_message(g_zone);

void encode(benchmark::State& state)
{
    for (auto _ : state) {
        auto bytes = encode_message(g_zone);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}

void decode(benchmark::State& state)
{
    for (auto _ : state) {
        auto zone = decode_message<ZoneState>(g_bytes);
        if (!zone)
            state.SkipWithError(zone.error().display().c_str());
        benchmark::DoNotOptimize(zone);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}


} // namespace tervanix::net::bench

int main(int argc, char** argv)
{
    using namespace tervanix::net::bench;
    // Keep freed memory in the heap, as a long-running client's busy heap
    // does; otherwise every 100 KB buffer of the loop is returned to the
    // system and faulted in again, and the figures measure the kernel.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    benchmark::RegisterBenchmark("wire_encode", encode);
    benchmark::RegisterBenchmark("wire_decode", decode);
    benchmark::RegisterBenchmark("memcpy", tervanix::bench::copy_bytes, std::cref(g_bytes));
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    std::printf("message bytes: %zu\n", g_bytes.size());
    return tervanix::bench::print_ratio(seconds, "wire_decode", "memcpy", "wire_decode_vs_memcpy");
}
