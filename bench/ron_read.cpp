// Reading a game data document: the RON reader into typed records versus
// nlohmann-json parsing the same data as JSON and converting it into the same
// records with from_json.
//
// The document (about 5 MB of RON) is generated from a fixed seed: a catalogue
// of items and hulls with nested records, lists, optional values, floats,
// integers, texts with escapes, enums and enum variants. Both readers are
// checked once to give records equal to the generated ones before timing.
//
// Last line: ron_vs_nlohmann_speedup=X, the nlohmann time over the RON time.

#include "platform/ron/ron_reader.h"
#include "platform/ron/ron_writer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tervanix::bench {

// ---- The records -------------------------------------------------------------

TERVANIX_ENUM(ItemClass, uint8_t, Weapon, Shield, Engine, Cargo, Sensor, Mining);
// make_weapon and make_item cast a draw of 0 to 3 to this type, so they rely on its four values
// being numbered from 0 without gaps. A new kind needs those bounds raised and an entry in the
// JSON enum table below, because nlohmann writes a value missing from that table as the first
// entry.
TERVANIX_ENUM(DamageKind, uint8_t, Kinetic, Thermal, Ion, Explosive);

struct Resistance {
    DamageKind kind = DamageKind::Kinetic;
    float factor = 0;
    // The comparison is exact, floats included, and so is that of the other records. The check in
    // main therefore passes only if each float comes back from the text with the same value.
    bool operator==(const Resistance&) const = default;
};
TERVANIX_RECORD(Resistance, field("kind", &Resistance::kind), field("factor", &Resistance::factor));

struct Laser {
    float range = 0;
    float damage = 0;
    uint32_t cooldown_ms = 0;
    bool operator==(const Laser&) const = default;
};
TERVANIX_RECORD(Laser,
    field("range", &Laser::range),
    field("damage", &Laser::damage),
    field("cooldown_ms", &Laser::cooldown_ms));

struct Projectile {
    float speed = 0;
    float spread = 0;
    uint16_t count = 0;
    DamageKind damage_kind = DamageKind::Kinetic;
    bool operator==(const Projectile&) const = default;
};
TERVANIX_RECORD(Projectile,
    field("speed", &Projectile::speed),
    field("spread", &Projectile::spread),
    field("count", &Projectile::count),
    field("damage_kind", &Projectile::damage_kind));

struct Missile {
    uint32_t warhead = 0;
    bool operator==(const Missile&) const = default;
};
TERVANIX_NEWTYPE(Missile, warhead);

// With no fields, two Inert values are always equal, so inside a WeaponKind only the chosen
// alternative matters.
struct Inert {
    bool operator==(const Inert&) const = default;
};
TERVANIX_UNIT(Inert);

using WeaponKind = std::variant<Laser, Projectile, Missile, Inert>;
TERVANIX_VARIANT(WeaponKind);

struct ItemDef {
    uint32_t id = 0;
    std::string name;
    std::string description;
    ItemClass item_class = ItemClass::Cargo;
    float mass = 0;
    double price = 0;
    int32_t tier = 0;
    std::optional<float> volume;
    std::vector<std::string> tags;
    std::vector<Resistance> resistances;
    std::optional<WeaponKind> weapon;
    std::map<std::string, float> stats;
    std::array<float, 3> colour {};
    bool tradable = false;
    bool operator==(const ItemDef&) const = default;
};
TERVANIX_RECORD(ItemDef,
    field("id", &ItemDef::id),
    field("name", &ItemDef::name),
    field("description", &ItemDef::description),
    field("item_class", &ItemDef::item_class),
    field("mass", &ItemDef::mass),
    field("price", &ItemDef::price),
    field("tier", &ItemDef::tier),
    field("volume", &ItemDef::volume),
    field("tags", &ItemDef::tags),
    field("resistances", &ItemDef::resistances),
    field("weapon", &ItemDef::weapon),
    field("stats", &ItemDef::stats),
    field("colour", &ItemDef::colour),
    field("tradable", &ItemDef::tradable));

struct Slot {
    std::string name;
    std::array<float, 3> offset {};
    std::array<float, 4> rotation {};
    std::optional<uint32_t> preset;
    bool operator==(const Slot&) const = default;
};
TERVANIX_RECORD(Slot,
    field("name", &Slot::name),
    field("offset", &Slot::offset),
    field("rotation", &Slot::rotation),
    field("preset", &Slot::preset));

struct HullDef {
    uint32_t id = 0;
    std::string name;
    float mass = 0;
    uint32_t crew = 0;
    std::vector<Slot> slots;
    std::optional<std::string> variant_of;
    std::vector<uint32_t> starting_items;
    bool operator==(const HullDef&) const = default;
};
TERVANIX_RECORD(HullDef,
    field("id", &HullDef::id),
    field("name", &HullDef::name),
    field("mass", &HullDef::mass),
    field("crew", &HullDef::crew),
    field("slots", &HullDef::slots),
    field("variant_of", &HullDef::variant_of),
    field("starting_items", &HullDef::starting_items));

struct Catalogue {
    uint32_t version = 0;
    std::vector<ItemDef> items;
    std::vector<HullDef> hulls;
    bool operator==(const Catalogue&) const = default;
};
TERVANIX_RECORD(Catalogue,
    field("version", &Catalogue::version),
    field("items", &Catalogue::items),
    field("hulls", &Catalogue::hulls));

// ---- nlohmann-json conversions, as a project using it would write them --------

NLOHMANN_JSON_SERIALIZE_ENUM(ItemClass,
    { { ItemClass::Weapon, "Weapon" }, { ItemClass::Shield, "Shield" }, { ItemClass::Engine, "Engine" },
        { ItemClass::Cargo, "Cargo" }, { ItemClass::Sensor, "Sensor" }, { ItemClass::Mining, "Mining" } })
NLOHMANN_JSON_SERIALIZE_ENUM(DamageKind,
    { { DamageKind::Kinetic, "Kinetic" }, { DamageKind::Thermal, "Thermal" }, { DamageKind::Ion, "Ion" },
        { DamageKind::Explosive, "Explosive" } })

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Resistance, kind, factor)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Laser, range, damage, cooldown_ms)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Projectile, speed, spread, count, damage_kind)

// Variants are externally tagged: {"Laser": {...}}, {"Missile": 7}, "Inert".
void to_json(nlohmann::json& json, const WeaponKind& weapon)
{
    // A braced list holding one string and value pair becomes a JSON object with one key. The last
    // branch writes whatever is left as "Inert", so an alternative added to WeaponKind needs its
    // own branch here and a matching tag in from_json.
    if (auto const* laser = std::get_if<Laser>(&weapon))
        json = { { "Laser", *laser } };
    else if (auto const* projectile = std::get_if<Projectile>(&weapon))
        json = { { "Projectile", *projectile } };
    else if (auto const* missile = std::get_if<Missile>(&weapon))
        json = { { "Missile", missile->warhead } };
    else
        json = "Inert";
}

// WeaponKind is only an alias of std::variant, yet nlohmann finds this overload by
// argument-dependent lookup, since the alternatives it is built from live in tervanix::bench. An
// unknown name throws, which keeps a misspelt tag from passing as some other weapon.
void from_json(const nlohmann::json& json, WeaponKind& weapon)
{
    // Inert carries no content and is written as a bare string, so the string form has to be told
    // apart before the value is treated as an object.
    if (json.is_string()) {
        if (json.get_ref<const std::string&>() != "Inert")
            throw std::runtime_error("unknown weapon kind");
        weapon = Inert {};
        return;
    }
    auto const& [tag, content] = *json.items().begin();
    if (tag == "Laser")
        weapon = content.get<Laser>();
    else if (tag == "Projectile")
        weapon = content.get<Projectile>();
    else if (tag == "Missile")
        weapon = Missile { content.get<uint32_t>() };
    else
        throw std::runtime_error("unknown weapon kind");
}

} // namespace tervanix::bench

namespace nlohmann {
// Argument-dependent lookup would not reach this namespace's records for an optional of float or
// string, so the conversion is a specialization inside nlohmann. It has to stand before the
// ItemDef, Slot and HullDef macros, whose generated functions use it; that is why tervanix::bench
// is closed and opened again around it.
template<typename T>
struct adl_serializer<std::optional<T>> {
    static void to_json(json& out, const std::optional<T>& value)
    {
        if (value)
            out = *value;
        else
            out = nullptr;
    }
    static void from_json(const json& in, std::optional<T>& value)
    {
        // Null stands for an empty optional. It cannot be mistaken for an optional weapon that is
        // present, since that is either a string or an object.
        if (in.is_null())
            value.reset();
        else
            value = in.get<T>();
    }
};
} // namespace nlohmann

namespace tervanix::bench {

// The generated from_json looks up each listed key and throws if it is absent, which works for
// empty optionals because they are written as null and not left out. A member missing from the
// list is neither written nor read, so it keeps its default and the equality check in main fails
// once the generator sets it.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ItemDef, id, name, description, item_class, mass, price, tier, volume, tags,
    resistances, weapon, stats, colour, tradable)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Slot, name, offset, rotation, preset)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(HullDef, id, name, mass, crew, slots, variant_of, starting_items)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Catalogue, version, items, hulls)

// ---- The generated document ------------------------------------------------------

// A small fixed-seed generator (SplitMix64): the same document on every platform.
class Random {
public:
    explicit Random(uint64_t seed)
        : m_state(seed)
    {
    }
    uint64_t next()
    {
        // The state only advances by a constant, and the mixing works on a copy. Unsigned
        // arithmetic wraps at 64 bits by definition, so the sequence depends on the seed alone.
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The result lies in [0, bound), so 2 + below(3) gives 2, 3 or 4. The bound must not be 0, as
    // that would divide by zero.
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
    // chance(60) holds for draws 0 to 59. It uses up one draw whether it succeeds or not.
    bool chance(uint32_t percent) { return below(100) < percent; }
    // A value with `decimals` decimal digits in [0, whole).
    float decimal(uint32_t whole, uint32_t decimals)
    {
        // decimal(2, 3) makes the scale 1000 and draws from 0 to 1999, so a draw of 1234 gives
        // 1.234. The product whole * scale is 32-bit and must not overflow; the largest one asked
        // for here is 2000000 * 10.
        uint32_t scale = 1;
        for (uint32_t i = 0; i < decimals; ++i)
            scale *= 10;
        return static_cast<float>(below(whole * scale)) / static_cast<float>(scale);
    }
    // Any float in [0, 1): 24 random bits.
    float unit() { return static_cast<float>(next() >> 40) / 16777216.0f; }
    // The array length is deduced from the argument, so lengthening a word list needs no other
    // change, but it alters what the same draws select.
    template<typename T, size_t N>
    const T& pick(const T (&choices)[N]) { return choices[below(N)]; }

private:
    uint64_t m_state;
};

// Each entry must begin with a lower-case ASCII letter, because make_name capitalizes the first
// one by arithmetic.
char const* const syllables[] = { "ka", "vor", "lan", "te", "mir", "os", "dra", "xi", "nu", "bel", "tor", "ae", "qu", "ren", "sol" };
char const* const nouns[] = { "Lance", "Bulwark", "Drive", "Hold", "Array", "Drill", "Cannon", "Shield", "Thruster", "Beacon" };
// Quotes, backslashes, line breaks and tabs need escaping in the written text, and the multi-byte
// characters need intact UTF-8. nlohmann's dump throws on invalid UTF-8, so the literals must be
// compiled as UTF-8.
char const* const phrases[] = {
    "Standard issue for frontier patrols.",
    "Rated for \"deep space\" operation.",
    "Don't vent near the docking ring.",
    "Manufactured at Zürich orbital yard — café-grade finish.",
    "Line one\nLine two\tindented.",
    "Path: C:\\fleet\\stores",
    "Overclocked → +15% output, naïve users beware.",
    "Combining mark: e\u0301 and a no-break\u00a0space.",
    "Ships in crates of 12; see manifest ® 2311.",
    "Works in vacuum, fails in nebula storms.",
};
char const* const tag_words[] = { "military", "civilian", "rare", "legacy", "prototype", "smuggled", "licensed", "salvage" };
char const* const stat_names[] = { "heat", "power", "signature", "durability", "efficiency", "recoil", "spin_up" };
char const* const slot_names[] = { "nose", "wing_left", "wing_right", "spine", "belly", "tail", "turret_a", "turret_b" };

std::string make_name(Random& random)
{
    std::string name;
    uint32_t const count = 2 + random.below(3);
    for (uint32_t i = 0; i < count; ++i)
        name += random.pick(syllables);
    // At least two syllables were added, so the first character exists. For "vorlan" the step from
    // 'a' to 'A' turns 'v' into 'V', giving "Vorlan".
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name + " " + random.pick(nouns) + " Mk " + std::to_string(1 + random.below(9));
}

WeaponKind make_weapon(Random& random)
{
    switch (random.below(4)) {
    case 0:
        // Braced initializers are evaluated from left to right, so the three draws happen in field
        // order. Plain function arguments would not promise that.
        return Laser { random.decimal(5000, 1), random.unit() * 300.0f, 100 + random.below(5000) };
    case 1:
        return Projectile { random.decimal(2000, 2), random.unit(), static_cast<uint16_t>(1 + random.below(12)),
            static_cast<DamageKind>(random.below(4)) };
    case 2:
        return Missile { random.below(100000) };
    default:
        return Inert {};
    }
}

// All items and hulls draw from one shared Random. Adding, removing or moving a draw changes every
// record generated after it, and timings from before and after such a change no longer measure the
// same document.
ItemDef make_item(Random& random, uint32_t id)
{
    ItemDef item;
    item.id = id;
    item.name = make_name(random);
    uint32_t const sentences = 1 + random.below(3);
    for (uint32_t i = 0; i < sentences; ++i)
        item.description += std::string(i ? " " : "") + random.pick(phrases);
    // The bound has to match the number of ItemClass values, or the cast yields a value without a
    // name or leaves a class out.
    item.item_class = static_cast<ItemClass>(random.below(6));
    item.mass = random.decimal(50000, 2);
    // The draw is a whole number of hundredths: 12345678 becomes 123456.78.
    item.price = static_cast<double>(random.below(100000000)) / 100.0;
    // The cast to signed comes before the subtraction, so a draw of 3 gives -7 instead of wrapping
    // around as unsigned. The range is -10 to 10.
    item.tier = static_cast<int32_t>(random.below(21)) - 10;
    if (random.chance(60))
        item.volume = random.unit() * 100.0f;
    uint32_t const tags = random.below(4);
    for (uint32_t i = 0; i < tags; ++i)
        item.tags.push_back(random.pick(tag_words));
    uint32_t const resistances = random.below(4);
    for (uint32_t i = 0; i < resistances; ++i)
        item.resistances.push_back({ static_cast<DamageKind>(random.below(4)), random.decimal(2, 3) });
    // Weapons always get a weapon record, and other classes get one about one time in ten. The
    // short circuit means that chance draws nothing for a weapon, so swapping the operands would
    // shift the sequence.
    if (item.item_class == ItemClass::Weapon || random.chance(10))
        item.weapon = make_weapon(random);
    uint32_t const stats = random.below(5);
    // A name picked twice overwrites its earlier value, so the map can end up with fewer entries
    // than the count drawn. The value is drawn before the name, since assignment evaluates its
    // right side first.
    for (uint32_t i = 0; i < stats; ++i)
        item.stats[random.pick(stat_names)] = random.unit() * 10.0f;
    item.colour = { random.unit(), random.unit(), random.unit() };
    item.tradable = random.chance(80);
    return item;
}

// item_count is used as a bound for below and so must be greater than 0.
HullDef make_hull(Random& random, uint32_t id, uint32_t item_count)
{
    HullDef hull;
    hull.id = id;
    hull.name = make_name(random);
    hull.mass = random.decimal(2000000, 1);
    hull.crew = 1 + random.below(400);
    uint32_t const slots = 2 + random.below(7);
    for (uint32_t i = 0; i < slots; ++i) {
        Slot slot;
        slot.name = random.pick(slot_names);
        slot.offset = { random.unit() * 40.0f - 20.0f, random.unit() * 10.0f - 5.0f, random.unit() * 80.0f - 40.0f };
        // The four numbers are independent and not normalized; the readers only need floats to
        // parse.
        slot.rotation = { random.unit(), random.unit(), random.unit(), random.unit() };
        if (random.chance(50))
            slot.preset = random.below(item_count);
        hull.slots.push_back(slot);
    }
    if (random.chance(30))
        hull.variant_of = make_name(random);
    uint32_t const starting = random.below(6);
    for (uint32_t i = 0; i < starting; ++i)
        hull.starting_items.push_back(random.below(item_count));
    return hull;
}

Catalogue make_catalogue()
{
    Random random(0x7e27a41c5eedull);
    Catalogue catalogue;
    catalogue.version = 12;
    uint32_t const item_count = 4000;
    for (uint32_t i = 0; i < item_count; ++i)
        catalogue.items.push_back(make_item(random, 1000 + i));
    for (uint32_t i = 0; i < 1000; ++i)
        catalogue.hulls.push_back(make_hull(random, 90000 + i, item_count));
    return catalogue;
}

struct Documents {
    Catalogue records;
    std::string ron;
    std::string json;
};

// The static is built on the first call and kept until the program ends, so the returned reference
// stays valid. main calls this before running the benchmarks, which keeps generation and writing
// out of the timings.
const Documents& documents()
{
    static Documents const documents = [] {
        Documents made;
        made.records = make_catalogue();
        made.ron = ron::write_text(made.records).value();
        made.json = nlohmann::json(made.records).dump();
        return made;
    }();
    return documents;
}

Catalogue read_ron(const std::string& text)
{
    auto result = ron::read_text<Catalogue>(text, ron::ReadSettings::game_data());
    // A failed read ends the program, since a timing of a reader that stopped early would mean
    // nothing.
    if (!result) {
        std::fprintf(stderr, "RON read failed: %s\n", result.error().to_string().c_str());
        std::abort();
    }
    // The move hands over the vectors and strings. Returning *result directly would copy the whole
    // catalogue inside the timed loop.
    return std::move(*result);
}

Catalogue read_json(const std::string& text)
{
    // This builds the full JSON tree and then converts it, and both steps count towards the time.
    // Malformed text or a mismatched type throws.
    return nlohmann::json::parse(text).get<Catalogue>();
}

void BM_RonRead(benchmark::State& state)
{
    auto const& text = documents().ron;
    for (auto _ : state) {
        Catalogue catalogue = read_ron(text);
        // This keeps the compiler from dropping the read as unused. The catalogue is destroyed
        // within the iteration, so freeing it is timed too, just as in BM_NlohmannRead.
        benchmark::DoNotOptimize(catalogue);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RonRead)->Unit(benchmark::kMillisecond);

void BM_NlohmannRead(benchmark::State& state)
{
    auto const& text = documents().json;
    for (auto _ : state) {
        Catalogue catalogue = read_json(text);
        benchmark::DoNotOptimize(catalogue);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannRead)->Unit(benchmark::kMillisecond);

// Prints Google Benchmark's usual table and keeps, per benchmark, the least
// processor time per iteration over all rounds.
class CapturingReporter : public benchmark::ConsoleReporter {
public:
    // Without colours, so no escape sequence runs into the figure's line.
    CapturingReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }
    // The machine and table header, once for all rounds.
    bool ReportContext(const Context& context) override
    {
        // The library calls this at the start of each round and runs the benchmarks only if it
        // returns true, so later rounds must still return true while printing nothing.
        if (m_context_shown)
            return true;
        m_context_shown = true;
        return ConsoleReporter::ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (auto const& run : runs) {
            // Aggregate rows such as means are not measurements of their own, and a run without
            // iterations would divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // The accumulated time is in seconds whatever display unit the benchmark chose: 0.7
            // over 50 iterations gives 0.014.
            double const seconds_per_iteration = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            // try_emplace stores only the first figure for a name; later rounds replace it only
            // when lower. Rounds of 0.020, 0.018 and 0.019 leave 0.018.
            auto const [entry, added] = seconds.try_emplace(run.run_name.function_name, seconds_per_iteration);
            if (!added && seconds_per_iteration < entry->second)
                entry->second = seconds_per_iteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;

private:
    bool m_context_shown = false;
};

} // namespace tervanix::bench

int main(int argc, char** argv)
{
    using namespace tervanix::bench;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    auto const& docs = documents();
    // Each reader runs once here and must reproduce the records exactly, so a reader that loses
    // data is never timed.
    bool const ron_equal = read_ron(docs.ron) == docs.records;
    bool const json_equal = read_json(docs.json) == docs.records;
    std::printf("document: %zu items, %zu hulls; RON %.2f MB, JSON %.2f MB\n", docs.records.items.size(),
        docs.records.hulls.size(), static_cast<double>(docs.ron.size()) / 1e6, static_cast<double>(docs.json.size()) / 1e6);
    if (!ron_equal || !json_equal) {
        std::fprintf(stderr, "the readers disagree with the generated records (RON %s, JSON %s)\n",
            ron_equal ? "equal" : "different", json_equal ? "equal" : "different");
        return 1;
    }

    // Both benchmarks run in turn, several rounds; the comparison takes each
    // one's fastest round, which a busy machine disturbs least.
    constexpr int rounds = 5;
    // One reporter serves all rounds, since it holds the lowest times so far and remembers that
    // the header was shown.
    CapturingReporter reporter;
    for (int round = 0; round < rounds; ++round)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto const ron = reporter.seconds.find("BM_RonRead");
    auto const json = reporter.seconds.find("BM_NlohmannRead");
    // The names must match the benchmark functions. A filter given on the command line can leave
    // one out, and then there is no entry to compare.
    if (ron == reporter.seconds.end() || json == reporter.seconds.end()) {
        std::fprintf(stderr, "both benchmarks must run to compare them\n");
        return 1;
    }
    std::printf("ron_read_MBps=%.1f\n", static_cast<double>(docs.ron.size()) / 1e6 / ron->second);
    std::printf("nlohmann_read_MBps=%.1f\n", static_cast<double>(docs.json.size()) / 1e6 / json->second);
    // The ratio uses times and not the two MB/s figures, because the same records take a different
    // number of bytes in each format. With 0.060 s for JSON and 0.025 s for RON it prints 2.40;
    // above 1 means RON is faster.
    std::printf("ron_vs_nlohmann_speedup=%.2f\n", json->second / ron->second);
    return 0;
}
