// Encoding and decoding speed of the wire codec on a record of mixed fields,
// against memcpy of the same bytes and against Protocol Buffers parsing and
// serialising the same logical record (one message object reused between
// runs, as a peer tuned for speed would), in the same run.
// Last two lines: wire_encode_vs_protobuf=X, then wire_decode_vs_protobuf=Y,
// our time over protobuf's.
#include "bench/bench_report.h"
#include "net/bounded.h"
#include "net/ids.h"
#include "net/wire_rules.h"

#include <benchmark/benchmark.h>

#include "wire_zone.pb.h"

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <string>

namespace tervanix::net::bench {

TERVANIX_ENUM(EntityKind, uint8_t, Ship, Asteroid, Station, Gate, Planet, Wreck);

// One object of the zone. Its many narrow fields, the optional id and the short list make
// field-by-field work outweigh the copying of bytes.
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

// The whole message: scalars, two lists of nested records and a block of plain bytes. One value of
// it, built before main, feeds both codecs.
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
    // The fixed seed gives each run the same record, so its figures can be compared with those of
    // another. Unsigned arithmetic wraps modulo 2^32; the first value drawn is 1664525 +
    // 1013904223 = 1015568748.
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
        // Six is the number of kinds in the enum's list; a kind added there is not drawn until
        // this divisor grows with it.
        entity.kind = static_cast<EntityKind>(next() % 6);
        // The remainder is taken unsigned and cast before the subtraction, so the offset can go
        // below zero: 0 gives -1000000 and 1999999 gives 999999. The ranges below are centred
        // likewise, dy on -100 to 99.
        entity.dx = static_cast<int32_t>(next() % 2'000'000) - 1'000'000;
        entity.dy = static_cast<int32_t>(next() % 200) - 100;
        entity.heading = static_cast<uint16_t>(next());
        entity.vx = static_cast<int16_t>(next() % 600) - 300;
        entity.vy = static_cast<int16_t>(next() % 60) - 30;
        entity.hp = static_cast<uint8_t>(next());
        entity.shield = 255;
        // Indices 0, 3, 6 and so on up to 3999 get a target, 1334 of the 4000; the others leave
        // the optional empty, so both cases are coded.
        if (i % 3 == 0)
            entity.target = NetId { next() % 100'000 };
        // The condition draws a new number on each pass. The first turret needs a remainder of 1
        // or 2, the second a remainder of 2, and a third cannot occur, so the capacity of eight is
        // never reached.
        for (uint32_t t = 0; t < next() % 3; ++t)
            entity.turrets.push_back(static_cast<uint16_t>(next()));
        entity.firing = i % 5 == 0;
        zone.entities.push_back(entity);
    }
    zone.opaque.assign(4096, 0xAB);
    return zone;
}

ZoneState const g_zone = make_zone();
// Globals of one source file are initialised in the order they are written, so this must stay
// below g_zone. It is the input of both decode and the memcpy run.
std::vector<uint8_t> const g_bytes = encode_message(g_zone);

void encode(benchmark::State& state)
{
    for (auto _ : state) {
        auto bytes = encode_message(g_zone);
        // Keeps the compiler from dropping the encoding as unused. The buffer is made and freed
        // inside the loop, so its allocation is timed too.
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

namespace pb = ::tervanix::bench::pb;

// The same zone as a protobuf message.
pb::ZoneState to_protobuf(const ZoneState& zone)
{
    pb::ZoneState out;
    out.set_zone(zone.zone.value);
    out.set_tick(zone.tick);
    out.set_name(zone.name);
    out.set_origin_x(zone.origin_x);
    out.set_origin_y(zone.origin_y);
    // Each add_ call returns a pointer to an element that the message owns, so nothing here is
    // freed by hand.
    for (const Station& station : zone.stations) {
        pb::Station* s = out.add_stations();
        s->set_id(station.id.value);
        s->set_name(station.name);
        s->set_x(station.x);
        s->set_y(station.y);
        s->set_radius(station.radius);
        s->set_owner(station.owner.value);
        for (const std::string& service : station.services)
            s->add_services(service);
    }
    for (const Entity& entity : zone.entities) {
        pb::Entity* e = out.add_entities();
        e->set_id(entity.id.value);
        e->set_kind(static_cast<uint32_t>(entity.kind));
        e->set_dx(entity.dx);
        e->set_dy(entity.dy);
        e->set_heading(entity.heading);
        e->set_vx(entity.vx);
        e->set_vy(entity.vy);
        e->set_hp(entity.hp);
        e->set_shield(entity.shield);
        if (entity.target)
            e->set_target(entity.target->value);
        for (uint16_t turret : entity.turrets)
            e->add_turrets(turret);
        e->set_firing(entity.firing);
    }
    out.set_opaque(std::string(zone.opaque.begin(), zone.opaque.end()));
    return out;
}

pb::ZoneState const g_protobuf_zone = to_protobuf(g_zone);
// Needs g_protobuf_zone to be built already, hence its place below it.
std::string const g_protobuf_bytes = g_protobuf_zone.SerializeAsString();

void protobuf_encode(benchmark::State& state)
{
    // Lives outside the loop so that its capacity carries over: SerializeToString replaces the
    // contents, and after the first pass there is already room for them.
    std::string out;
    for (auto _ : state) {
        g_protobuf_zone.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    // Uses protobuf's own message size, so the byte rates of the two codecs have different bases.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_protobuf_bytes.size()));
}

void protobuf_decode(benchmark::State& state)
{
    // ParseFromString clears the message before it reads but can reuse the memory of nested
    // messages and strings, so later passes mostly refill what the first one allocated.
    pb::ZoneState message;
    for (auto _ : state) {
        if (!message.ParseFromString(g_protobuf_bytes))
            state.SkipWithError("protobuf parse failed");
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_protobuf_bytes.size()));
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
    // std::cref keeps the registration from storing its own copy of the vector; g_bytes is a
    // global and outlives the run.
    benchmark::RegisterBenchmark("memcpy", tervanix::bench::copy_bytes, std::cref(g_bytes));
    benchmark::RegisterBenchmark("protobuf_encode", protobuf_encode);
    benchmark::RegisterBenchmark("protobuf_decode", protobuf_decode);
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    std::printf("message bytes: %zu, protobuf bytes: %zu\n", g_bytes.size(), g_protobuf_bytes.size());
    // The names must match those registered above. This ratio's status is not used, and it is
    // printed first so that the protobuf ratios remain the last two lines.
    tervanix::bench::print_ratio(seconds, "wire_decode", "memcpy", "wire_decode_vs_memcpy");
    int const encode_status = tervanix::bench::print_ratio(seconds, "wire_encode", "protobuf_encode",
        "wire_encode_vs_protobuf");
    int const decode_status = tervanix::bench::print_ratio(seconds, "wire_decode", "protobuf_decode",
        "wire_decode_vs_protobuf");
    // Either protobuf ratio can make the exit status non-zero; the encoding status wins when both
    // are.
    return encode_status != 0 ? encode_status : decode_status;
}
