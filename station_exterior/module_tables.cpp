// The build sequences of the ten module kinds. Each is fixed data run row by
// row through the builder; loops run in the order written and a nested loop
// runs in full at its place among the rows of the loop around it. Client and
// server build identical modules from these sequences, so neither the order
// of the rows nor the arithmetic of a position may change.

#include "station_exterior/kit_builder.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <utility>

namespace tervanix::station_exterior::kit {

namespace {

// Lifts a point given in the x-y plane, so the rows below can write a radial offset and a height
// separately.
constexpr vec3 z_up(float z) { return vec3 { 0, 0, z }; }

} // namespace

// A ring 171 m across in the x-y plane, of 40 segments; every fifth segment
// carries an accent plate, a lamp and three extra roof parts.
void civic_ring(Builder& b)
{
    b.solid(Shape::Ring, Paint::Dark, { 0, 0, 0 }, { 171, 171, 8.5f });
    // This lower ring spans z from -6.0 to -3.2 and so overlaps the main ring, which ends at
    // -4.25, by about a metre.
    b.solid(Shape::Ring, Paint::Secondary, { 0, 0, -4.6f }, { 166, 166, 2.8f });
    for (int i = 0; i < 40; ++i) {
        // Segments are 9 degrees apart, starting on +x and running towards +y: i = 5 lies at 45
        // degrees.
        float const a = 2.0f * pi * float(i) / 40.0f;
        // r points outwards from the ring's centre and t along the ring, towards the next segment.
        // Positions below are sums of the two and a height.
        vec3 const r { std::cos(a), std::sin(a), 0 };
        vec3 const t { -std::sin(a), std::cos(a), 0 };
        // The extra quarter turn lays a part's x along t and its y along the radius, so each size
        // reads as length along the ring, radial depth, height. At i = 0, x goes to +y and y to
        // -x.
        quat const q = turn_about(unit_z, a + pi / 2.0f);
        // True for eight segments, 45 degrees apart. A marked segment gets 17 parts and a plain
        // one 12, so the whole loop appends 8 x 17 + 32 x 12 = 520.
        bool const marked = i % 5 == 0;
        b.part(Shape::Chamfer, Paint::Secondary, 76.4f * r + z_up(3), { 10.7f, 18, 4 }, q);
        b.part(Shape::Chamfer, Paint::Hull, 71.2f * r + z_up(5.8f), { 10.3f, 7.2f, 2.8f }, q);
        b.part(Shape::Chamfer, marked ? Paint::Accent : Paint::Hull, 80.0f * r + z_up(5.55f), { 10.3f, 7.7f, 1.1f }, q);
        // The rib is centred 5.65 along the ring, just past the end of the 10.7 long deck block at
        // 5.35, and covers part of the gap to the next segment. One rib per segment therefore
        // closes the circle.
        b.part(Shape::Box, Paint::Frame, 76.0f * r + 5.65f * t + z_up(0.8f), { 0.45f, 18.5f, 9.9f }, q);
        b.part(Shape::Box, Paint::Frame, 76.4f * r - z_up(5.85f), { 0.7f, 18, 0.65f }, q);
        b.part(Shape::Box, Paint::Dark, 85.65f * r + z_up(0.2f), { 9.9f, 0.4f, 2.1f }, q);
        // Five panes, 1.55 apart and 0.9 wide, centred on the segment. They span radius 85.83 to
        // 86.01, while the dark band behind ends at 85.85, so they are slightly sunk in it and
        // still stand proud.
        for (int j = -2; j <= 2; ++j)
            b.part(Shape::Box, Paint::Glass, 85.92f * r + 1.55f * float(j) * t + z_up(0.4f), { 0.9f, 0.18f, 0.5f }, q);
        if (marked) {
            b.part(Shape::Chamfer, Paint::Secondary, 74.5f * r - z_up(8), { 7.5f, 10, 5 }, q);
            b.part(Shape::Box, Paint::Lamp, 84.8f * r + z_up(6.2f), { 1.6f, 0.35f, 0.2f }, q);
            b.part(Shape::Chamfer, Paint::Dark, 74.5f * r + z_up(8.1f), { 6.7f, 4, 1.1f }, q);
            // The slats start at z = 8.6, 0.05 below the top of the dark block at 8.65, so no gap
            // shows between them.
            for (float const o : { -1.9f, 0.0f, 1.9f })
                b.part(Shape::Box, Paint::Secondary, 74.5f * r + o * t + z_up(8.75f), { 0.6f, 3.2f, 0.3f }, q);
        } else {
            b.part(Shape::Box, Paint::Dark, 76.05f * r + z_up(5.6f), { 7.8f, 1.4f, 0.35f }, q);
        }
    }
    // The order of this list is the order of the module's sockets, followed by the two utility
    // ones below. The names are what Module::socket looks up.
    for (auto const& [name, n] : { std::pair { "fore", unit_x }, std::pair { "aft", -unit_x },
             std::pair { "port", unit_y }, std::pair { "starboard", -unit_y } }) {
        b.pressure(name, 88.0f * n, n);
        // The neck is 7 long around radius 84.5, so it runs from 81, inside the ring, to the
        // socket plane at 88.
        b.cylinder(Paint::Hull, 84.5f * n, 12, 7, n);
    }
    // At 45 and 225 degrees the utility sockets lie halfway between pressure necks and opposite
    // each other, on the marked segments 5 and 25.
    for (auto const& [name, angle] : { std::pair { "utility_a", pi / 4.0f }, std::pair { "utility_b", 5.0f * pi / 4.0f } }) {
        vec3 const n { std::cos(angle), std::sin(angle), 0 };
        b.utility(name, 86.0f * n, n);
    }
}

// An upright pressure vessel between four armour lobes, a pressure spur on
// each horizontal axis and utility sockets above and below.
void hub(Builder& b)
{
    b.cylinder(Paint::Dark, { 0, 0, 0 }, 19, 14, unit_z);
    b.cylinder(Paint::Secondary, { 0, 0, -6.8f }, 21, 2.8f, unit_z);
    b.cylinder(Paint::Frame, { 0, 0, 6.4f }, 19.7f, 1, unit_z);
    // One lobe per quadrant. Multiplying x and y by the signs mirrors the positions while the
    // sizes stay the same.
    for (auto const& [sx, sy] : { std::pair { -1.0f, -1.0f }, std::pair { -1.0f, 1.0f }, std::pair { 1.0f, -1.0f },
             std::pair { 1.0f, 1.0f } }) {
        b.armor(Paint::Frame, { 7.8f * sx, 7.8f * sy, 0.2f }, { 10.3f, 10.3f, 12.1f });
        b.armor(Paint::Secondary, { 7.8f * sx, 7.8f * sy, -4.9f }, { 10.7f, 10.7f, 3.5f });
        b.armor(Paint::Hull, { 7.8f * sx, 7.8f * sy, 0.9f }, { 9.8f, 9.8f, 8.1f });
        b.top_panel({ 7.8f * sx, 7.8f * sy, 6 }, { 9.6f, 9.6f }, Paint::Hull);
        b.armor(Paint::Hull, { 5.7f * sx, 5.7f * sy, 7.6f }, { 6.4f, 6.4f, 2.6f });
        // The two outer faces of a lobe get the same dark band and pane, with x and y of position
        // and size swapped. The pane's centre is 0.13 further out than the band's, so the glass
        // ends 0.10 beyond it.
        b.box_at(Paint::Dark, { 12.75f * sx, 7.8f * sy, 0.9f }, { 0.18f, 6.1f, 1.75f });
        b.box_at(Paint::Glass, { 12.88f * sx, 7.8f * sy, 1.15f }, { 0.12f, 4.2f, 0.55f });
        b.box_at(Paint::Dark, { 7.8f * sx, 12.75f * sy, 0.9f }, { 6.1f, 0.18f, 1.75f });
        b.box_at(Paint::Glass, { 7.8f * sx, 12.88f * sy, 1.15f }, { 4.2f, 0.12f, 0.55f });
        b.armor(Paint::Frame, { 11 * sx, 11 * sy, -4.4f }, { 3.8f, 3.8f, 6 });
        b.box_at(Paint::Lamp, { 10.4f * sx, 12.85f * sy, -2.4f }, { 0.65f, 0.16f, 0.32f });
        b.box_at(Paint::Secondary, { 4.6f * sx, 7.8f * sy, 9.03f }, { 0.3f, 3.1f, 0.2f });
    }
    b.cylinder(Paint::Secondary, { 0, 0, 8.2f }, 10.4f, 3, unit_z);
    b.cylinder(Paint::Dark, { 0, 0, 9.78f }, 8.4f, 0.3f, unit_z);
    b.armor(Paint::Hull, { -1, 0, 10 }, { 5.5f, 6.3f, 0.6f });
    // The accent plate and the service box below belong to one quadrant each, at +x -y and -x +y.
    // They break the fourfold symmetry, so a quarter turn of a hub changes how it looks.
    b.armor(Paint::Accent, { 5.7f, -5.7f, 9.02f }, { 5, 4, 0.22f });
    // The box is 1.3 high, so its underside is at 7.15 - 0.65 = 6.5, level with the top of the
    // roof panel at about 6.505.
    b.service_box({ -7.9f, 7.5f, 7.15f }, 3.7f);
    for (auto const& [name, n] : { std::pair { "in", -unit_x }, std::pair { "out", unit_x },
             std::pair { "port", unit_y }, std::pair { "starboard", -unit_y } }) {
        // The spur reaches 15.6 along the normal, and the collar of the socket at 16 starts at
        // 14.35, so the two overlap and no gap opens behind the mating plane.
        b.cylinder(Paint::Secondary, 10.6f * n, 8.4f, 10, n);
        b.cylinder(Paint::Frame, 11.9f * n, 9, 0.8f, n);
        // The upper and lower struts close in on the spur as they run outwards, from 5.2 to 3.3
        // off its axis.
        b.beam(9.1f * n + z_up(5.2f), 14.2f * n + z_up(3.3f), 1.1f, Paint::Hull);
        b.beam(9.1f * n - z_up(5.2f), 14.2f * n - z_up(3.3f), 1.1f, Paint::Frame);
        b.pressure(name, 16.0f * n, n);
    }
    b.utility("dorsal", { 0, 0, 11.2f }, unit_z);
    b.utility("ventral", { 0, 0, -9 }, -unit_z);
}

// A pressure hull along +x with three pairs of armoured side bays under two
// pitched roof runs, an open service trench and end caps.
void habitat(Builder& b)
{
    b.cylinder(Paint::Dark, { 0, 0, 0 }, 10, 27, unit_x);
    b.armor(Paint::Frame, { 0, 0, -4.4f }, { 24, 8.8f, 3 });
    // Bays are 8 apart and 7.6 long, which leaves a slot of 0.4 between neighbours. The frame hoop
    // at x + 3.8 covers the start of that slot.
    for (float const x : { -8.0f, 0.0f, 8.0f }) {
        for (float const s : { -1.0f, 1.0f }) {
            b.armor(Paint::Secondary, { x, 4.7f * s, -2.65f }, { 7.6f, 4.9f, 4.3f });
            b.armor(Paint::Hull, { x, 4.95f * s, 2.8f }, { 7.6f, 4.4f, 3.6f });
            // The angle changes sign with the side, so both roof runs fall away from the middle.
            // At 0.26 radians, about 15 degrees, the outer edge lies some 0.7 below the centre of
            // the 5.4 wide plate.
            b.part(Shape::Chamfer, Paint::Hull, { x, 3.8f * s, 5.1f }, { 7.55f, 5.4f, 1.7f },
                turn_about(unit_x, -0.26f * s));
            b.box_at(Paint::Dark, { x, 6.9f * s, 0.6f }, { 6.2f, 0.2f, 1.55f });
            // The side's sign stays in y, and Builder::windows reads it to push the glass
            // outwards: y = -7.05 gives -7.17.
            b.windows({ x - 1.55f, x + 1.55f }, 7.05f * s, 0.7f);
            b.box_at(Paint::Hull, { x - 2.8f, 7.18f * s, -2.8f }, { 0.4f, 0.15f, 1.5f });
            b.box_at(Paint::Lamp, { x + 2.4f, 7.18f * s, -1.2f }, { 0.6f, 0.16f, 0.28f });
        }
        b.cylinder(Paint::Frame, { x + 3.8f, 0, 0 }, 10.8f, 0.5f, unit_x);
    }
    b.box_at(Paint::Dark, { 0, 0, 4.95f }, { 23, 2.3f, 0.3f });
    // The two pipes have a radius of 0.225, so at z = 5.3 they rest just inside the trench floor,
    // whose top is at 5.1.
    for (float const y : { -0.65f, 0.65f })
        b.cylinder(Paint::Secondary, { 0, y, 5.3f }, 0.45f, 22, unit_x);
    // The spacing skips x = 0, where the dorsal block below fills the trench from -2.5 to 2.5.
    for (float const x : { -10.0f, -5.0f, 5.0f, 10.0f })
        b.box_at(Paint::Frame, { x, 0, 5.75f }, { 0.4f, 2.5f, 0.3f });
    b.top_panel({ -7.4f, -3.7f, 6.04f }, { 5.6f, 2.5f }, Paint::Accent);
    b.service_box({ 7.5f, 2.8f, 6.5f }, 2.6f);
    // This block carries the dorsal socket: its top is at 7.5 and the flange under the socket at 8
    // reaches down to 7.4. Move the two together or the flange comes loose.
    b.armor(Paint::Hull, { 0, 0, 6.2f }, { 5, 3.2f, 2.6f });
    for (float const x : { -11.7f, 11.7f }) {
        // The end caps stop at 12.95 and the collars of the sockets at 14 begin at 12.35, so they
        // overlap.
        b.cylinder(Paint::Hull, { x, 0, 0 }, 9.8f, 2.5f, unit_x);
        for (float const y : { -3.5f, 3.5f })
            b.armor(Paint::Frame, { x, y, -3 }, { 2, 2.7f, 3.8f });
    }
    b.pressure("in", { -14, 0, 0 }, -unit_x);
    b.pressure("out", { 14, 0, 0 }, unit_x);
    b.utility("dorsal", { 0, 0, 8 }, unit_z);
}

// A hangar whose split armoured shoulders leave an open flight cavity along
// +x, with an offset control room (towards -y) and an equipment crown.
void dock(Builder& b)
{
    b.armor(Paint::Frame, { -0.5f, 0, -8.3f }, { 51, 32, 3 });
    b.armor(Paint::Secondary, { -7, 0, -10 }, { 33, 16, 3.4f });
    // The bulkhead closes the -x end of the cavity from -24 to -16. The one pressure socket is
    // behind it, since the +x end is the flight opening.
    b.armor(Paint::Dark, { -20, 0, 0 }, { 8, 26, 16 });
    b.cylinder(Paint::Secondary, { -23.2f, 0, 0 }, 10.4f, 5.5f, unit_x);
    struct Shoulder {
        float x, length, y, z;
    };
    // Everything in this loop is built once for each side, -y first. Offsets across the hangar are
    // multiplied by s, and so are the tilts, which keeps the halves mirror images.
    for (float const s : { -1.0f, 1.0f }) {
        b.armor(Paint::Frame, { -2, 13.3f * s, 0 }, { 47, 4.1f, 15 });
        // Three roof sections with narrow gaps: they cover x from -24.5 to -8.5, -8.15 to 6.15 and
        // 6.85 to 19.15. The middle one is set further out and higher than its neighbours.
        for (Shoulder const h : { Shoulder { -16.5f, 16, 13.1f, 6.7f }, Shoulder { -1, 14.3f, 14, 8 },
                 Shoulder { 13, 12.3f, 12.9f, 6.8f } }) {
            b.armor(Paint::Secondary, { h.x, h.y * s, -3.9f }, { h.length, 6.9f, 6 });
            // The tilt of 0.2 radians lowers the outer edge on either side.
            b.part(Shape::Chamfer, Paint::Hull, { h.x, (h.y - 0.6f) * s, h.z }, { h.length, 10.2f, 3.6f },
                turn_about(unit_x, -0.2f * s));
            // The offset is added before the sign is applied, so it points outwards on both sides.
            // For the middle section on -y, 14 + 2.5 becomes -16.5; adding it after the sign would
            // give -11.5, inside the hangar.
            b.armor(Paint::Hull, { h.x, (h.y + 2.5f) * s, 2.4f }, { h.length - 0.4f, 3.4f, 4 });
            b.box_at(Paint::Dark, { h.x, (h.y + 4.1f) * s, -0.5f }, { h.length - 2.2f, 0.2f, 1.8f });
            b.box_at(Paint::Frame, { h.x, (h.y + 3.45f) * s, -3.7f }, { h.length - 2.3f, 0.5f, 0.65f });
        }
        for (float const x : { -13.5f, -1.5f, 10.5f }) {
            // Panels are 10.5 wide around y = 5.8, so they stop 0.55 short of the centre line. The
            // slit left between the two rows holds the dark strip and the pipe placed after this
            // loop.
            b.top_panel({ x, 5.8f * s, 9.4f }, { 11.5f, 10.5f }, Paint::Hull);
            b.box_at(Paint::Secondary, { x - 3.5f, 5.8f * s, 9.98f }, { 0.4f, 7.1f, 0.17f });
        }
        b.armor(Paint::Frame, { -7, 18.25f * s, -2.9f }, { 24, 4.8f, 6.1f });
        b.armor(Paint::Secondary, { -9, 18.85f * s, -1.6f }, { 18.5f, 4, 3.6f });
        for (float const x : { -15.0f, -10.0f, -5.0f }) {
            b.box_at(Paint::Dark, { x, 20.65f * s, -1 }, { 3.4f, 0.15f, 1.7f });
            b.box_at(Paint::Secondary, { x, 20.76f * s, -1 }, { 2.9f, 0.12f, 0.35f });
        }
        b.cylinder(Paint::Frame, { 4.5f, 18.5f * s, -2.4f }, 3.8f, 7, unit_x);
        b.cylinder(Paint::Secondary, { 7.9f, 18.5f * s, -2.4f }, 3.3f, 0.8f, unit_x);
        b.armor(Paint::Accent, { 7.4f, 16.9f * s, 3.1f }, { 8.2f, 0.3f, 3.1f });
        // The sign here is the reverse of the roof's, so the tops of the door posts lean inwards,
        // by about 1 m over half their height.
        b.part(Shape::Chamfer, Paint::Frame, { 23.5f, 12.7f * s, 0.2f }, { 3.5f, 3.3f, 15.8f },
            turn_about(unit_x, 0.13f * s));
        b.part(Shape::Chamfer, Paint::Hull, { 24.6f, 13 * s, 0.3f }, { 2, 2.4f, 14.8f }, turn_about(unit_x, 0.13f * s));
        b.armor(Paint::Hull, { 21.2f, 10 * s, 7.8f }, { 8.2f, 7, 3.9f });
        b.box_at(Paint::Lamp, { 25.7f, 11.1f * s, 3 }, { 0.2f, 0.4f, 1.65f });
        b.box_at(Paint::Warning, { 25.75f, 12.1f * s, -4.5f }, { 0.18f, 1.4f, 1.7f });
        for (float const x : { -10.0f, 1.0f, 12.0f, 22.0f }) {
            b.box_at(Paint::Frame, { x, 10.5f * s, -6.53f }, { 2, 0.65f, 0.2f });
            // The lamp's centre is 0.14 above its mount's, enough for it to stand proud while its
            // underside stays sunk in the mount.
            b.box_at(Paint::Lamp, { x, 10.5f * s, -6.39f }, { 1.1f, 0.25f, 0.12f });
        }
        // Tiles are 11 apart and 10.65 long, and they start 0.3 from the centre line. That leaves
        // a strip of 0.6 along the middle of the deck, where the centre marks of 0.5 go.
        for (float const x : { -14.0f, -3.0f, 8.0f, 19.0f })
            b.armor(Paint::Secondary, { x, 7.75f * s, -6.68f }, { 10.65f, 14.9f, 0.26f });
        b.box_at(Paint::Frame, { 2, 5.8f * s, -6.49f }, { 40, 0.45f, 0.14f });
        b.cylinder(Paint::Frame, { -4, 8.7f * s, -9.1f }, 1.1f, 32, unit_x);
    }
    b.box_at(Paint::Frame, { 22, 0, 8.1f }, { 4.5f, 26, 2.1f });
    b.armor(Paint::Secondary, { 24.1f, 0, 8.6f }, { 2.8f, 10.7f, 2.2f });
    b.box_at(Paint::Lamp, { 25.57f, 0, 8.5f }, { 0.14f, 2.5f, 0.25f });
    // The sill's top is at -6.8 and the lintel above starts at 7.05. Those two heights bound the
    // flight opening.
    b.armor(Paint::Hull, { 24.1f, 0, -7.5f }, { 5, 29, 1.4f });
    // No warning marks between -5.4 and 5.4, where the centre line runs.
    for (float const y : { -8.0f, -5.4f, 5.4f, 8.0f })
        b.box_at(Paint::Warning, { 24.4f, y, -6.74f }, { 1.4f, 1.2f, 0.12f });
    for (float const x : { -10.0f, -3.0f, 4.0f, 11.0f, 18.0f })
        b.box_at(Paint::Hull, { x, 0, -6.48f }, { 2.6f, 0.5f, 0.12f });
    b.box_at(Paint::Dark, { -1.5f, 0, 9.3f }, { 37, 2, 0.45f });
    b.cylinder(Paint::Secondary, { -1.5f, 0, 9.8f }, 0.55f, 35, unit_x);
    b.armor(Paint::Frame, { -14.5f, -4.2f, 11.3f }, { 12, 11, 3.5f });
    b.armor(Paint::Hull, { -15.6f, -4.2f, 12.3f }, { 10, 10.4f, 3.4f });
    b.top_panel({ -15.6f, -4.2f, 14.15f }, { 8.5f, 8.7f }, Paint::Hull);
    // The y is negative, so the panes go on the side facing away from the hangar's middle, with
    // their centres at -9.57.
    b.windows({ -18, -15, -12 }, -9.45f, 12.3f);
    b.box_at(Paint::Dark, { -10.52f, -4.2f, 12.3f }, { 0.16f, 7.4f, 1.3f });
    b.box_at(Paint::Glass, { -10.4f, -4.2f, 12.4f }, { 0.12f, 5.9f, 0.55f });
    // The crown ends at z = 15.1, exactly where the flange of the dorsal socket at 15.7 begins.
    // Changing its height means moving the socket too.
    b.armor(Paint::Secondary, { 3, 0, 12.1f }, { 6.3f, 5.5f, 6 });
    b.service_box({ -4, 6.4f, 10.85f }, 5.1f);
    b.hatch({ 8.2f, -5.6f, 10 }, 3.3f);
    b.pressure("in", { -26, 0, 0 }, -unit_x);
    b.utility("dorsal", { 3, 0, 15.7f }, unit_z);
}

// A slim pressure spine inside an open frame of rails and struts carrying
// eight pods, of which pods 2 and 3 are cylindrical.
void cargo(Builder& b)
{
    // At 28 long the spine ends on both mating planes, x = -14 and 14.
    b.cylinder(Paint::Dark, { 0, 0, 0 }, 6.4f, 28, unit_x);
    for (float const x : { -10.0f, 0.0f, 10.0f }) {
        b.cylinder(Paint::Secondary, { x, 0, 0 }, 6.8f, 6.2f, unit_x);
        b.cylinder(Paint::Frame, { x + 3, 0, 0 }, 7.2f, 0.5f, unit_x);
    }
    for (float const y : { -11.0f, 11.0f }) {
        // These four rails run parallel to x, so shortest_arc gives no turn and the beam is a
        // plain box 26 long.
        for (float const z : { -8.9f, 8.9f })
            b.beam({ -13, y, z }, { 13, y, z }, 0.75f, Paint::Frame);
    }
    for (float const x : { -12.4f, 0.0f, 12.4f }) {
        b.box_at(Paint::Frame, { x, 0, -9.5f }, { 0.8f, 25.3f, 0.8f });
        b.box_at(Paint::Frame, { x, 0, 9.5f }, { 0.8f, 25.3f, 0.8f });
        for (float const s : { -1.0f, 1.0f }) {
            b.box_at(Paint::Frame, { x, 12.2f * s, 0 }, { 0.8f, 0.8f, 19 });
            // The struts run from beside the spine out to the rails at y = 11 and z = 8.9, tying
            // the outer frame to the tube at three stations.
            b.beam({ x, 3.1f * s, 2 }, { x, 11.8f * s, 8.9f }, 0.6f, Paint::Frame);
            b.beam({ x, 3.1f * s, -2 }, { x, 11.8f * s, -8.9f }, 0.6f, Paint::Frame);
        }
    }
    // The order matters, because the paints and the cylindrical pods are chosen by index. x
    // changes fastest, then y, and the upper layer comes first: k = 5 is +x, -y, lower.
    constexpr std::array<vec3, 8> pods { vec3 { -6.3f, -8.1f, 5.3f }, vec3 { 6.3f, -8.1f, 5.3f },
        vec3 { -6.3f, 8.1f, 5.3f }, vec3 { 6.3f, 8.1f, 5.3f }, vec3 { -6.3f, -8.1f, -5.3f },
        vec3 { 6.3f, -8.1f, -5.3f }, vec3 { -6.3f, 8.1f, -5.3f }, vec3 { 6.3f, 8.1f, -5.3f } };
    for (size_t k = 0; k < pods.size(); ++k) {
        float const x = pods[k].x, y = pods[k].y, z = pods[k].z;
        // Points away from the spine in y, so that hatches and fittings face outwards. For y =
        // -8.1 the dark door is at -8.1 - 3.09 = -11.19.
        float const g = y > 0 ? 1.0f : -1.0f;
        // The two hull pods, 0 and 7, are diagonally opposite. The values for 2 and 3 are not
        // used, as those pods leave the loop before this paint is needed.
        Paint const pod_paint = k == 0 || k == 7 ? Paint::Hull : k == 1 ? Paint::Accent : Paint::Secondary;
        if (k == 2 || k == 3) {
            b.cylinder(Paint::Secondary, { x, y, z }, 5.9f, 10.5f, unit_x);
            for (float const o : { -3.6f, 3.6f })
                b.cylinder(Paint::Frame, { x + o, y, z }, 6.35f, 0.5f, unit_x);
            // z + 2.95 is the top of the tank, whose diameter is 5.9, so the strip lies half sunk
            // along its crown.
            b.box_at(Paint::Accent, { x, y, z + 2.95f }, { 3.7f, 1.4f, 0.15f });
            b.hatch({ x - 2.5f, y, z + 3 }, 1.2f);
            continue;
        }
        b.armor(Paint::Frame, { x, y, z }, { 10.7f, 6.3f, 6.5f });
        // Smaller than the frame block in all three directions, so the frame's size sets the
        // outline of the pod.
        b.armor(pod_paint, { x, y, z + 0.05f }, { 9.9f, 6.05f, 6.15f });
        b.armor(Paint::Secondary, { x, y, z + 3.2f }, { 8.8f, 5.1f, 0.3f });
        for (float const dx : { -3.2f, 3.2f }) {
            b.box_at(Paint::Frame, { x + dx, y, z + 3.3f }, { 0.34f, 6.3f, 0.28f });
            b.box_at(Paint::Frame, { x + dx, y + 3.08f * g, z }, { 0.34f, 0.2f, 6.1f });
        }
        b.box_at(Paint::Dark, { x - 0.8f, y + 3.09f * g, z }, { 3.8f, 0.2f, 3.4f });
        b.box_at(pod_paint, { x - 0.8f, y + 3.23f * g, z }, { 3.25f, 0.14f, 2.8f });
        b.box_at(Paint::Hull, { x + 3.6f, y + 3.1f * g, z + 1.8f }, { 0.7f, 0.16f, 1 });
        b.box_at(Paint::Frame, { x + 0.4f, y + 3.35f * g, z }, { 0.22f, 0.15f, 1.2f });
    }
    // The block's top at 10.25 overlaps the flange of the dorsal socket, which starts at 9.9.
    b.armor(Paint::Secondary, { 0, 0, 8.6f }, { 5.5f, 5.5f, 3.3f });
    b.box_at(Paint::Lamp, { 12.85f, -11.7f, 8.7f }, { 0.15f, 0.5f, 0.5f });
    b.box_at(Paint::Warning, { -12.85f, -11.7f, -8.7f }, { 0.15f, 0.9f, 0.9f });
    b.pressure("in", { -14, 0, 0 }, -unit_x);
    b.pressure("out", { 14, 0, 0 }, unit_x);
    b.utility("dorsal", { 0, 0, 10.5f }, unit_z);
}

// A core cylinder along +x with two end drums and eight radial armour blocks.
void reactor(Builder& b)
{
    b.cylinder(Paint::Dark, { 0, 0, 0 }, 13, 30, unit_x);
    b.cylinder(Paint::Secondary, { -11, 0, 0 }, 19.6f, 5.8f, unit_x);
    b.cylinder(Paint::Hull, { 11, 0, 0 }, 20, 5.8f, unit_x);
    b.cylinder(Paint::Frame, { -8.1f, 0, 0 }, 20.5f, 0.75f, unit_x);
    b.cylinder(Paint::Frame, { 8.1f, 0, 0 }, 20.5f, 0.75f, unit_x);
    for (int i = 0; i < 8; ++i) {
        // Steps of 45 degrees about x, starting at +y: i = 2 points to +z, i = 4 to -y.
        float const a = 2.0f * pi * float(i) / 8.0f;
        float const c = std::cos(a);
        float const s = std::sin(a);
        vec3 const r { 0, c, s };
        // Turns a part's y onto r and leaves its x along the hull, so sizes read as length, radial
        // thickness, width around the core.
        quat const q = turn_about(unit_x, a);
        b.cylinder(Paint::Secondary, 7.5f * r, 2.4f, 17, unit_x);
        b.part(Shape::Chamfer, Paint::Frame, 9.6f * r, { 14, 2.2f, 5.3f }, q);
        // The plate is shorter and narrower than the frame block but reaches radius 11.0 against
        // 10.7, so it stands 0.3 proud with a rim around it. The accent one faces -y.
        b.part(Shape::Chamfer, i == 4 ? Paint::Accent : Paint::Hull, 10.1f * r, { 12.8f, 1.8f, 4.5f }, q);
        // The bars begin at radius 10.99, just inside the plate's surface at 11.0, so they touch
        // it without a gap.
        for (float const x : { -3.2f, 3.2f })
            b.part(Shape::Box, Paint::Secondary, { x, 11.08f * c, 11.08f * s }, { 0.4f, 0.18f, 3.6f }, q);
        b.beam({ -10, 11.7f * c, 11.7f * s }, { 10, 11.7f * c, 11.7f * s }, 0.45f, Paint::Frame);
        for (float const x : { -10.0f, 10.0f }) {
            b.part(Shape::Chamfer, Paint::Secondary, { x, 11 * c, 11 * s }, { 2.7f, 3, 3.9f }, q);
            // Scaling x instead of adding to it moves the plate towards the nearer end on both
            // sides: -11.7 and 11.7.
            b.part(Shape::Box, Paint::Dark, { 1.17f * x, 10.9f * c, 10.9f * s }, { 0.16f, 1.5f, 2.4f }, q);
        }
    }
    for (float const x : { -5.5f, 0.0f, 5.5f })
        b.cylinder(Paint::Frame, { x, 0, 0 }, 16.1f, 0.6f, unit_x);
    b.armor(Paint::Secondary, { -1.8f, -7.6f, 8.4f }, { 9, 3.4f, 2.5f });
    b.box_at(Paint::Warning, { -3.2f, -9.33f, 8.6f }, { 1.8f, 0.14f, 0.7f });
    b.box_at(Paint::Lamp, { 1.8f, -9.33f, 8.4f }, { 0.8f, 0.14f, 0.35f });
    // One boss for each of the three utility sockets below. A boss ends at 12.5 and the flange of
    // the socket at 13 starts at 12.4. There is none towards -z.
    for (vec3 const n : { unit_y, -unit_y, unit_z })
        b.cylinder(Paint::Frame, 11.5f * n, 3.8f, 2, n);
    b.pressure("in", { -15, 0, 0 }, -unit_x);
    b.pressure("out", { 15, 0, 0 }, unit_x);
    b.utility("port", { 0, 13, 0 }, unit_y);
    b.utility("starboard", { 0, -13, 0 }, -unit_y);
    b.utility("dorsal", { 0, 0, 13 }, unit_z);
}

// A flat panel field along +x from its only socket, six panels across.
void radiator(Builder& b)
{
    // The mating plane passes through the module's origin and the whole field extends to +x, so
    // the world position given to this kind is the position of its joint.
    b.utility("in", { 0, 0, 0 }, -unit_x);
    b.cylinder(Paint::Secondary, { 3, 0, 0 }, 2, 6, unit_x);
    b.armor(Paint::Hull, { 5.7f, 0, 0 }, { 5.7f, 7.2f, 3.2f });
    b.hatch({ 5, 0, 1.7f }, 2.1f);
    // Rails at the middle and both edges, joined into a closed frame by the two crossbars below.
    for (float const y : { -14.0f, 0.0f, 14.0f })
        b.box_at(Paint::Frame, { 22, y, 0 }, { 34, 0.5f, 0.9f });
    for (float const x : { 6.0f, 38.0f })
        b.box_at(Paint::Frame, { x, 0, 0 }, { 0.8f, 30, 0.9f });
    // Panels are 4.5 apart, except for 4.8 across the middle. With a width of 3.65 this leaves
    // 1.15 there, room for the central rail of 0.5.
    for (float const y : { -11.4f, -6.9f, -2.4f, 2.4f, 6.9f, 11.4f }) {
        // The panels get shorter away from the middle: 30.97 at y = 2.4, 29.98 at 6.9 and 28.99 at
        // 11.4. Taking the absolute value keeps the two halves equal.
        float const length = 31.5f - 0.22f * std::abs(y);
        b.armor(Paint::Dark, { 21.5f, y, 0 }, { length, 3.65f, 0.7f });
        for (float const z : { -0.41f, 0.41f }) {
            b.box_at(Paint::Secondary, { 21.5f, y, z }, { length - 1, 2.75f, 0.12f });
            // Scaling z by 1.18 moves the ribs out from either face, to 0.484 from 0.41, so they
            // stand about 0.06 above the skin on both sides.
            for (float const o : { -0.8f, 0.0f, 0.8f })
                b.box_at(Paint::Frame, { 21.5f, y + o, 1.18f * z }, { length - 1.3f, 0.12f, 0.1f });
        }
        for (float const x : { 13.5f, 22.0f, 30.5f })
            b.box_at(Paint::Frame, { x, y, 0 }, { 0.27f, 3.8f, 0.95f });
    }
    for (float const s : { -1.0f, 1.0f }) {
        b.armor(Paint::Hull, { 6.3f, 9.9f * s, 0 }, { 2.5f, 9, 1.8f });
        b.armor(Paint::Accent, { 6.3f, 9.9f * s, 0.97f }, { 1.7f, 6.3f, 0.2f });
        // Braces the edge rail at y = 14 back to the root block.
        b.beam({ 7, 1.5f * s, -1 }, { 14, 14 * s, -0.3f }, 0.4f, Paint::Frame);
        b.cylinder(Paint::Secondary, { 22, 14 * s, 0 }, 0.55f, 31, unit_x);
    }
}

// An upright base with four lobes, a tapering lattice mast up to a lamp at
// 47.2 m, and two dishes; pressure sockets at both ends and below.
void relay(Builder& b)
{
    b.cylinder(Paint::Dark, { 0, 0, 1 }, 12.4f, 17, unit_z);
    b.cylinder(Paint::Secondary, { 0, 0, -5.2f }, 13.4f, 4, unit_z);
    b.cylinder(Paint::Frame, { 0, 0, 7.4f }, 14.5f, 1.2f, unit_z);
    for (auto const& [sx, sy] : { std::pair { -1.0f, -1.0f }, std::pair { -1.0f, 1.0f }, std::pair { 1.0f, -1.0f },
             std::pair { 1.0f, 1.0f } }) {
        b.armor(Paint::Secondary, { 5.2f * sx, 5.2f * sy, -3.7f }, { 6.5f, 6.5f, 5.1f });
        b.armor(Paint::Hull, { 5.2f * sx, 5.2f * sy, 4.6f }, { 6.4f, 6.4f, 4.5f });
        b.armor(Paint::Frame, { 7.3f * sx, 7.3f * sy, 0.1f }, { 1.5f, 1.5f, 10.2f });
        b.box_at(Paint::Dark, { 5.2f * sx, 8.15f * sy, 1.2f }, { 4.8f, 0.2f, 1.5f });
        b.box_at(Paint::Glass, { 5.2f * sx, 8.28f * sy, 1.3f }, { 3.4f, 0.12f, 0.55f });
        b.top_panel({ 4.8f * sx, 4.8f * sy, 7.2f }, { 5.7f, 5.7f }, Paint::Hull);
    }
    b.armor(Paint::Secondary, { 0, 0, 10.2f }, { 10.4f, 10.4f, 5.4f });
    b.armor(Paint::Hull, { 0, 0, 12.5f }, { 8.4f, 8.4f, 2.2f });
    b.armor(Paint::Frame, { 0, 0, 14.4f }, { 9.5f, 9.5f, 1.1f });
    b.box_at(Paint::Accent, { 0, -5.25f, 10.5f }, { 6.3f, 0.16f, 1.5f });
    b.service_box({ 4.8f, -4.8f, 8.3f }, 3.4f);
    for (float const x : { -8.0f, 8.0f })
        b.cylinder(Paint::Secondary, { x, 0, 0 }, 8.3f, 3, unit_x);
    b.cylinder(Paint::Secondary, { 0, 0, -7.3f }, 8.4f, 3, unit_z);
    for (float const s : { -1.0f, 1.0f })
        b.armor(Paint::Frame, { 0, 8.4f * s, -2 }, { 4.2f, 3.8f, 3.8f });
    // Each leg runs inwards from 3 off the axis at z = 15 to 0.99 at z = 39, so the mast tapers to
    // about a third of its width.
    for (auto const& [x, y] : { std::pair { -3.0f, -3.0f }, std::pair { -3.0f, 3.0f }, std::pair { 3.0f, -3.0f },
             std::pair { 3.0f, 3.0f } })
        b.beam({ x, y, 15 }, { 0.33f * x, 0.33f * y, 39 }, 0.45f, Paint::Frame);
    for (float const z : { 19.0f, 26.0f, 33.0f }) {
        // Follows the taper of the legs, which lose close to 1/12 per metre, so the platforms meet
        // them: 2.67 at z = 19, 2.08 at 26 and 1.5 at 33. A change to the legs needs the same
        // change here.
        float const w = 3.0f - (z - 15.0f) / 12.0f;
        b.box_at(Paint::Frame, { 0, 0, z }, { 2 * w, 2 * w, 0.4f });
        for (float const s : { -1.0f, 1.0f })
            b.beam({ -w, w * s, z }, { 0.75f * w, 0.75f * w * s, z + 5.7f }, 0.22f, Paint::Secondary);
    }
    b.cylinder(Paint::Secondary, { 0, 0, 28 }, 0.75f, 26, unit_z);
    b.armor(Paint::Hull, { 3.2f, 0, 24 }, { 1.2f, 4.5f, 8 });
    b.box_at(Paint::Dark, { 3.86f, 0, 24 }, { 0.16f, 3.6f, 6.8f });
    for (float const z : { 21.5f, 24.0f, 26.5f })
        b.box_at(Paint::Secondary, { 3.99f, 0, z }, { 0.12f, 3.3f, 0.35f });
    // The pole overlaps the core rod from 37 to 41 and ends at 47, just inside the lamp, which
    // starts at 46.95.
    b.cylinder(Paint::Frame, { 0, 0, 42 }, 0.7f, 10, unit_z);
    b.solid(Shape::Drum, Paint::Lamp, { 0, 0, 47.2f }, { 0.8f, 0.8f, 0.5f });
    struct Dish {
        vec3 p;
        vec3 u;
        float d;
    };
    // p is the dish's centre, u the unit direction it faces and d its diameter. The fittings scale
    // with d, apart from the beam widths and the size of the feed.
    for (Dish const dish : { Dish { { 0, 0, 37 }, glm::normalize(vec3 { 0.55f, -0.3f, 0.78f }), 16 },
             Dish { { -7, 0, 20 }, glm::normalize(vec3 { -0.85f, 0, 0.52f }), 9 } }) {
        auto const [p, u, d] = dish;
        // A unit vector across the dish, square to both u and x, for placing the two feed struts.
        // It needs a u that is not parallel to x, or the cross product is zero and cannot be
        // normalized.
        vec3 const g = glm::normalize(glm::cross(u, unit_x));
        b.part(Shape::Dish, Paint::Hull, p, { d, d, 0.2f * d }, shortest_arc(unit_z, u));
        b.cylinder(Paint::Frame, p - 0.12f * d * u, 0.26f * d, 0.25f * d, u);
        // The feed stands 0.36 d in front of the dish: 5.76 m for the large one, 3.24 m for the
        // small one.
        b.beam(p, p + 0.36f * d * u, 0.35f, Paint::Frame);
        b.cylinder(Paint::Dark, p + 0.36f * d * u, 1.1f, 1.8f, u);
        // The struts start 0.4 d from the centre, inside the rim at 0.5 d, and meet near the feed.
        for (float const s : { -1.0f, 1.0f })
            b.beam(p + 0.4f * d * s * g, p + 0.35f * d * u, 0.18f, Paint::Secondary);
    }
    b.pressure("in", { -10, 0, 0 }, -unit_x);
    b.pressure("out", { 10, 0, 0 }, unit_x);
    b.pressure("keel", { 0, 0, -9 }, -unit_z);
    // The height of -2 matches the side blocks placed earlier, whose ends at 10.3 overlap the
    // flanges of these sockets.
    b.utility("port", { 0, 10.5f, -2 }, unit_y);
    b.utility("starboard", { 0, -10.5f, -2 }, -unit_y);
}

// A slim pressure tube inside a lattice of rails and diagonals, with windows
// on both sides.
void connector(Builder& b)
{
    b.cylinder(Paint::Dark, { 0, 0, 0 }, 5.6f, 28, unit_x);
    for (float const x : { -10.0f, 0.0f, 10.0f }) {
        b.cylinder(Paint::Secondary, { x, 0, 0 }, 5.9f, 6.9f, unit_x);
        b.cylinder(Paint::Frame, { x - 3.5f, 0, 0 }, 6.7f, 0.55f, unit_x);
        b.cylinder(Paint::Frame, { x + 3.5f, 0, 0 }, 6.7f, 0.55f, unit_x);
        // The exact comparison holds because x comes straight from the literals in the list. The
        // middle section gets the accent.
        b.top_panel({ x, 0, 3.65f }, { 6.6f, 4.4f }, x == 0 ? Paint::Accent : Paint::Hull);
        for (float const y : { -3.0f, 3.0f }) {
            b.box_at(Paint::Dark, { x, y, 0 }, { 3, 0.14f, 1.2f });
            // Multiplying y by 1.04 moves the glass outwards on either side, to 3.12 from 3, where
            // its back meets the front of the dark band at 3.07.
            b.box_at(Paint::Glass, { x, 1.04f * y, 0 }, { 1.8f, 0.1f, 0.45f });
        }
    }
    for (float const y : { -3.8f, 3.8f }) {
        for (float const z : { -3.3f, 3.3f })
            b.beam({ -13, y, z }, { 13, y, z }, 0.42f, Paint::Frame);
        // Four diagonals of 6.5 each fill the 26 of the rails: the first runs from -13 to -6.5 and
        // the last ends at 13. All lean the same way, from the lower rail up to the upper one.
        for (int k = 0; k < 4; ++k)
            b.beam({ -13 + 6.5f * float(k), y, -3.3f }, { -6.5f + 6.5f * float(k), y, 3.3f }, 0.28f, Paint::Frame);
    }
    b.armor(Paint::Frame, { 0, 0, -3.8f }, { 24, 2.2f, 1 });
    b.cylinder(Paint::Secondary, { 0, -3.55f, -1.8f }, 0.45f, 25, unit_x);
    for (float const x : { -11.5f, 11.5f }) {
        b.armor(Paint::Hull, { x, 0, 3.9f }, { 2.2f, 7, 1.7f });
        b.box_at(Paint::Lamp, { x, -3.7f, 2.3f }, { 0.45f, 0.16f, 0.45f });
    }
    b.pressure("in", { -14, 0, 0 }, -unit_x);
    b.pressure("out", { 14, 0, 0 }, unit_x);
}

// A boom along +x from its only socket carrying two wings of 4 x 3 panels.
void solar(Builder& b)
{
    // As with the radiator, the joint is at the module's origin and all else extends to +x.
    b.utility("in", { 0, 0, 0 }, -unit_x);
    b.cylinder(Paint::Secondary, { 6, 0, 0 }, 1.7f, 12, unit_x);
    b.cylinder(Paint::Frame, { 8.5f, 0, 0 }, 5.5f, 3, unit_x);
    b.cylinder(Paint::Hull, { 9.2f, 0, 0 }, 4.5f, 2, unit_x);
    b.armor(Paint::Secondary, { 11.3f, 0, 0 }, { 4.4f, 5.9f, 2.4f });
    b.box_at(Paint::Accent, { 11.3f, 0, 1.25f }, { 2.7f, 4.2f, 0.16f });
    // The boom runs from 11 to 47 and carries the three crossarms, which reach 19 to each side.
    b.box_at(Paint::Frame, { 29, 0, 0 }, { 36, 1.3f, 1.4f });
    for (float const x : { 13.0f, 29.0f, 45.0f })
        b.box_at(Paint::Secondary, { x, 0, 0 }, { 0.7f, 38, 0.8f });
    for (float const s : { -1.0f, 1.0f }) {
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 3; ++row) {
                // Columns are centred at x = 16, 24, 32 and 40.
                float const x = 16.0f + 8.0f * float(col);
                // Rows are centred 4, 10 and 16 from the boom. Panels of 7.7 by 5.7 on a grid of 8
                // by 6 leave gaps of 0.3, and the outermost edge, at 18.85, stays within the
                // crossarms.
                float const y = s * (4.0f + 6.0f * float(row));
                b.box_at(Paint::Frame, { x, y, 0 }, { 7.7f, 5.7f, 0.6f });
                // The cells are on the +z face only; the -z face gets a plain backing of the same
                // size. The array's orientation therefore matters when it is placed.
                b.box_at(Paint::Solar, { x, y, 0.35f }, { 7.2f, 5.2f, 0.1f });
                b.box_at(Paint::Secondary, { x, y, -0.35f }, { 7.2f, 5.2f, 0.1f });
                for (float const dx : { -1.8f, 0.0f, 1.8f })
                    b.box_at(Paint::Frame, { x + dx, y, 0.43f }, { 0.09f, 5.2f, 0.06f });
                b.box_at(Paint::Secondary, { x, y, 0.44f }, { 7.2f, 0.1f, 0.06f });
                // Subtracting 2.5 s puts the tab at the corner nearest the boom on both wings: for
                // y = -4 it is at -1.5.
                b.box_at(Paint::Hull, { x - 3.45f, y - 2.5f * s, 0.43f }, { 0.38f, 0.42f, 0.15f });
            }
        }
        b.beam({ 11, 1.3f * s, -0.5f }, { 19.5f, 18.5f * s, -0.5f }, 0.35f, Paint::Frame);
        b.box_at(Paint::Hull, { 45, 10 * s, 0 }, { 0.8f, 18.5f, 0.8f });
        b.box_at(Paint::Lamp, { 45, 19.05f * s, 0 }, { 0.35f, 0.16f, 0.35f });
    }
}

} // namespace tervanix::station_exterior::kit
