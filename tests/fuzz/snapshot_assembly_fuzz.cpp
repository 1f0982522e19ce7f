// Feeds a stream of snapshot parts to one assembler, as a run of datagrams
// would, and dequantizes what it delivers. The bytes are read as commands
// until they run out: 0 and a Snapshot record (one part), 1 (the assembler
// is reset, as on a welcome, respawn or jump).
//
// Checked: a delivery is the snapshot of the part that completed it, holds
// exactly the entities collected for it, never repeats a delivered snapshot
// or goes back in time within a zone, and dequantizes to headings within
// (-pi, pi].
#include "net/snapshot_assembly.h"
#include "net/wire_rules.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdlib>
#include <numbers>
#include <vector>

using tervanix::fuzz::fuzz_check;

using namespace tervanix;

namespace {

std::vector<net::QuantEntity> records(const net::SharedQuantEntities& entities)
{
    return { entities.begin(), entities.end() };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    net::WireReader reader(std::span(data, size));
    net::SnapshotAssembler assembler;
    std::optional<net::SnapshotKey> previous;
    while (reader.remaining() > 0) {
        if (*reader.read_u8() == 1) {
            net::reset_snapshot_assembler(assembler);
            previous.reset();
            continue;
        }
        auto part = net::read_wire<net::Snapshot>(reader);
        if (!part)
            break;
        net::SnapshotKey const key { part->zone, part->tick };
        bool const continues = assembler.in_progress && assembler.current == key;
        std::vector<net::QuantEntity> expected;
        if (continues)
            expected = records(assembler.entities);
        expected.insert(expected.end(), part->entities.begin(), part->entities.end());

        auto const whole = net::reassemble_snapshot(assembler, std::move(*part));
        if (!whole) {
            if (assembler.in_progress)
                fuzz_check(!assembler.received.empty() && assembler.missing > 0
                    && assembler.missing <= assembler.received.size());
            continue;
        }

        fuzz_check(whole->zone == key.zone && whole->tick == key.tick);
        fuzz_check(!assembler.in_progress && assembler.last_delivered == key && assembler.entities.empty());
        if (previous && previous->zone == key.zone)
            fuzz_check(key.tick > previous->tick);
        previous = key;
        fuzz_check(records(whole->entities) == expected);
        fuzz_check(whole->entities.use_count() == (expected.empty() ? 0 : 1));
        for (const net::QuantEntity& entity : whole->entities) {
            net::EntityState const state = net::dequantize_entity(entity, whole->origin);
            fuzz_check(state.heading > -std::numbers::pi && state.heading <= std::numbers::pi);
            fuzz_check(state.drive <= 3 && state.turrets.size() == entity.turrets.size());
        }
    }
    return 0;
}
