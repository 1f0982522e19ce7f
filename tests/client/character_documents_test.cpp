/*
 * Checks the RON documents that describe how a character carries a weapon and how far a body is
 * offset during its death clips. The embedded documents are pinned to exact values first, and
 * edited copies of them then show which forms the readers take and which they refuse. Reading and
 * judging are separate steps: the readers look at form and types, while the weapon rules run on a
 * record that has already been read. The case tables share one text helper that makes an edited
 * copy and reports a pattern it cannot find.
 */
#include "client/ground/contact_curves.h"
#include "client/ground/embedded_documents.h"
#include "client/ground/weapon_visual.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace tervanix::client {
namespace {

// Replaces the first occurrence only, so an edit of "transform: (" reaches just the first mount in
// the text. A pattern that is not found fails the test; otherwise the unedited document would read
// well and a case that expects success would prove nothing.
std::string replaced(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out(text);
    size_t const at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        out.replace(at, from.size(), to);
    return out;
}

// ---- weapon visuals ----

TEST(WeaponVisual, EmbeddedDocumentsReadAndPass)
{
    // The lengths pin the embedded text itself, so a change in a comment or a space shows up even
    // when the values still read the same.
    EXPECT_EQ(STARTER_WEAPON_VISUAL_RON.size(), 565u);
    EXPECT_EQ(ALIEN_RIFLE_MOUNT_RON.size(), 574u);

    const CharacterWeaponVisual& starter = starter_weapon_visual();
    EXPECT_EQ(starter.prefab, "characters/weapons/modular_starter_rifle");
    // The anchors are a list in order, and the comparison covers the order as well as the names.
    EXPECT_EQ(starter.held.anchors, (std::vector<std::string> { "hand_r_wep", "weapon_r", "hand_r" }));
    EXPECT_EQ(starter.held.transform.translation, (Vec3 { 0.0f, -0.05f, 0.065f }));
    // The floats are compared exactly, so the reader must return the same float that the compiler
    // makes of the literal. This rotation is a turn of -90 degrees about z.
    EXPECT_EQ(starter.held.transform.rotation, (std::array<float, 4> { 0.0f, 0.0f, -0.70710677f, 0.70710677f }));
    EXPECT_EQ(starter.stowed.anchors, std::vector<std::string> { "pelvis" });
    EXPECT_EQ(starter.stowed.transform.rotation,
        (std::array<float, 4> { -0.013471768f, 0.7852401f, -0.6183818f, -0.028643494f }));
    // Repeated calls return the same object, so callers may keep the reference.
    EXPECT_EQ(&starter_weapon_visual(), &starter);

    auto alien = alien_rifle_visual();
    // The alien record comes back as a result that can hold an error, so it is checked before the
    // first dereference.
    ASSERT_TRUE(alien) << alien.error().one_line();
    EXPECT_EQ(alien->held, alien->stowed);
    EXPECT_EQ(alien->held.anchors, std::vector<std::string> { "hand_r" });
    EXPECT_EQ(alien->held.transform.translation, (Vec3 { -0.18696716f, -0.019324327f, 0.022549238f }));
    EXPECT_EQ(alien->held.transform.scale, (Vec3 { 1.0f, 1.0f, 1.0f }));
}

TEST(WeaponVisual, DocumentFormCases)
{
    std::string_view const doc = STARTER_WEAPON_VISUAL_RON;
    // The cases that read are compared with this record, so an edit that is accepted must also
    // leave the values unchanged.
    auto const reference = ron_read_character_weapon_visual(doc);
    ASSERT_TRUE(reference);
    struct Case {
        std::string name, text;
        bool reads;                 // and then equals the embedded record
        // Left out where only the failure matters: an empty part is found in any message, so the
        // check below then passes for whatever error comes.
        std::string_view error_part = {};
    };
    // A type name in front of a record is optional but has to be the right one. Unknown entries
    // are skipped, yet they still have to be well formed, and 130 nested brackets are refused even
    // there. Vectors take parentheses with the exact number of values, and a trailing comma is
    // allowed. A field given twice is an error; the later value does not simply win.
    std::vector<Case> const cases = {
        { "type name", "CharacterWeaponVisual" + std::string(doc), true },
        { "nested type names",
            replaced(replaced(doc, "held: (", "held: CharacterWeaponMount("), "transform: (", "transform: BoneTransform("),
            true },
        { "other type name", "WeaponVisual" + std::string(doc), false },
        { "unknown entry in held", replaced(doc, "held: (", "held: (\n        note: \"ignored\","), true },
        { "missing scale", replaced(doc, "            scale: (1.0, 1.0, 1.0),\n", ""), false, "`scale`" },
        { "translation in brackets", replaced(doc, "translation: (0.0, -0.05, 0.065)", "translation: [0.0, -0.05, 0.065]"),
            false },
        { "translation of two", replaced(doc, "translation: (0.0, -0.05, 0.065)", "translation: (0.0, -0.05)"), false,
            "an array of length 3" },
        { "rotation of three", replaced(doc, "rotation: (0.0, 0.0, -0.70710677, 0.70710677)", "rotation: (0.0, 0.0, 1.0)"),
            false, "an array of length 4" },
        { "translation of four", replaced(doc, "translation: (0.0, -0.05, 0.065)", "translation: (0.0, -0.05, 0.065, 1)"),
            false },
        { "tuple trailing comma", replaced(doc, "translation: (0.0, -0.05, 0.065)", "translation: (0.0, -0.05, 0.065,)"),
            true },
        { "missing colon", replaced(doc, "prefab:", "prefab"), false },
        { "number for a record", replaced(doc, "held: (", "held: 3, old: ("), false },
        { "duplicate field", replaced(doc, "prefab: ", "prefab: \"x\",\n    prefab: "), false, "`prefab`" },
        { "trailing text", std::string(doc) + "x", false },
        { "trailing comment", std::string(doc) + "// end\n", true },
        { "missing stowed", std::string(doc.substr(0, doc.find("    stowed:"))) + ")", false, "`stowed`" },
        { "nesting", replaced(doc, "held: (", "deep: " + std::string(130, '[') + std::string(130, ']') + ",\n    held: ("),
            false },
    };
    // The name goes into each message because all cases share the same checks.
    for (const Case& c : cases) {
        auto read = ron_read_character_weapon_visual(c.text);
        EXPECT_EQ(read.has_value(), c.reads) << c.name;
        // A result holds either a record or an error, so each side is touched only after this
        // test.
        if (read)
            EXPECT_EQ(*read, *reference) << c.name;
        else
            EXPECT_NE(read.error().to_string().find(c.error_part), std::string::npos)
                << c.name << ": " << read.error().to_string();
    }
}

// A record can break several rules at once, and the error must name the first in a fixed order:
// the prefab, then the whole held mount, then the stowed one. Within a mount the anchors come
// first, then finite values, the length of the rotation and last the sign of the scale.
TEST(WeaponVisual, RuleOrderCaseTable)
{
    CharacterWeaponVisual const good = starter_weapon_visual();
    using Edit = std::function<void(CharacterWeaponVisual&)>;
    // The edit breaks a valid record in place; the expected text is the complete error line, or
    // empty if the record must still pass.
    struct Case {
        std::string_view name;
        Edit edit;
        std::string_view expected;
    };
    // Takes a mount by reference, so one helper can break the held and the stowed mount of the
    // same record.
    auto break_mount = [](CharacterWeaponMount& m) { m.anchors.clear(); };
    // The rotation check compares the squared length with some tolerance: 1.01 squared is 1.0201
    // and fails, while 1.0004 squared is about 1.0008 and passes.
    Case const cases[] = {
        { "embedded", [](auto&) { }, "" },
        { "empty prefab", [](auto& v) { v.prefab.clear(); }, "weapon prefab is required" },
        { "empty prefab beats broken mounts", [&](auto& v) {
             v.prefab.clear();
             break_mount(v.held);
             break_mount(v.stowed);
         }, "weapon prefab is required" },
        { "held before stowed", [](auto& v) {
             // The fault in held belongs to the last rule of a mount and the one in stowed to the
             // first. The scale message therefore proves that held is checked to its end before
             // stowed is looked at.
             v.held.transform.scale = { 1, 0, 1 };
             v.stowed.anchors.clear();
         }, "weapon mount scale must be positive" },
        { "no anchors", [](auto& v) { v.held.anchors.clear(); }, "weapon mount requires named skeleton anchors" },
        { "empty anchor", [](auto& v) { v.stowed.anchors = { "hand_r", "" }; },
            "weapon mount requires named skeleton anchors" },
        { "anchors before transform", [](auto& v) {
             v.held.anchors.clear();
             v.held.transform.translation[0] = NAN;
         }, "weapon mount requires named skeleton anchors" },
        { "translation not finite", [](auto& v) { v.held.transform.translation[1] = INFINITY; }, "translation is not finite" },
        { "rotation not finite", [](auto& v) { v.held.transform.rotation[3] = NAN; }, "rotation is not finite" },
        { "scale not finite", [](auto& v) { v.held.transform.scale[2] = NAN; }, "scale is not finite" },
        { "rotation 1.01", [](auto& v) { v.held.transform.rotation = { 0, 0, 0, 1.01f }; },
            "rotation quaternion is not normalized (length squared 1.0201)" },
        { "rotation 1.0004", [](auto& v) { v.held.transform.rotation = { 0, 0, 0, 1.0004f }; }, "" },
        { "finite before normalized", [](auto& v) {
             // The rotation has a squared length of 4 and would fail by itself. The scale message
             // shows that all three parts are tested for finite values before the length is.
             v.held.transform.rotation = { 0, 0, 0, 2 };
             v.held.transform.scale[0] = INFINITY;
         }, "scale is not finite" },
        { "zero scale", [](auto& v) { v.stowed.transform.scale = { 1, 0, 1 }; }, "weapon mount scale must be positive" },
        { "negative scale", [](auto& v) { v.stowed.transform.scale = { 1, -1, 1 }; }, "weapon mount scale must be positive" },
        { "transform before scale sign", [](auto& v) {
             // A negative scale is still finite, so the transform check gets past it and stops at
             // the rotation; the sign is judged only afterwards.
             v.held.transform.scale = { -1, 1, 1 };
             v.held.transform.rotation = { 0, 0, 0, 2 };
         }, "rotation quaternion is not normalized (length squared 4)" },
    };
    for (const Case& c : cases) {
        // Each case edits its own copy, so the faults do not add up from one case to the next.
        CharacterWeaponVisual visual = good;
        c.edit(visual);
        auto checked = validate_character_weapon_visual(visual);
        // Success is turned into an empty string, which lets one comparison cover both outcomes.
        EXPECT_EQ(checked ? std::string {} : checked.error().one_line(), c.expected) << c.name;
    }
}

// Parsing adds no context of its own to a reader error: the chain has a single entry, and its
// message still begins with the position text that the reader put there.
TEST(WeaponVisual, ParseReturnsTheReaderErrorUnchanged)
{
    auto parsed = parse_character_weapon_visual("(prefab: 1)");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().chain().size(), 1u);
    EXPECT_TRUE(parsed.error().message().starts_with("1:")) << parsed.error().message();
}

// ---- ground contact curves ----

struct CurveFacts {
    std::string_view text, skeleton, clip;
    float duration;
    size_t count;
    // The first, largest and last offset fix the shape of a curve without repeating all of its
    // samples here.
    float first, largest, last;
    size_t largest_at;
};

TEST(ContactCurves, EmbeddedDocumentsReadInSlotOrder)
{
    // The rows follow the slot order of the table, since the loop pairs them by index. A curve
    // loaded into the wrong slot fails on its skeleton or clip name.
    CurveFacts const facts[] = {
        { RIFLE_DEATH_BACK_CURVE_RON, "characters/quillfern", "characters/quillfern/rifle_death_back", 4.0666666f, 123,
            0.010289025f, 0.085844114f, 0.08142395f, 57 },
        { ALIEN_DEATH_FRONT_CURVE_RON, "characters/grey_alien", "characters/grey_alien/death_front", 3.833333f, 116,
            0.0027169306f, 0.025377188f, 0.011117995f, 72 },
        { ALIEN_DEATH_BACK_CURVE_RON, "characters/grey_alien", "characters/grey_alien/death_back", 4.0666666f, 123,
            0.0027136845f, 0.03477743f, 0.03347513f, 75 },
    };
    const ContactCurveTable& table = default_contact_curves();
    for (size_t slot = 0; slot < 3; ++slot) {
        const CurveFacts& f = facts[slot];
        const GroundContactCurve& curve = table[slot];
        SCOPED_TRACE(f.clip);
        EXPECT_EQ(curve.skeleton, f.skeleton);
        EXPECT_EQ(curve.clip, f.clip);
        EXPECT_EQ(curve.sample_rate, 30.0f);
        EXPECT_EQ(curve.duration, f.duration);
        // This has to stop the test on a mismatch, because front and back of an empty vector are
        // undefined.
        ASSERT_EQ(curve.offsets.size(), f.count);
        // One sample per frame with both ends included: 4.0666666 s * 30 rounds to 122, which
        // makes 123 samples, and 3.833333 s gives 115 + 1 = 116. Rounding is needed because the
        // product falls slightly short of the whole number.
        EXPECT_EQ(curve.offsets.size(), static_cast<size_t>(std::lround(curve.duration * curve.sample_rate)) + 1);
        EXPECT_EQ(curve.offsets.front(), f.first);
        EXPECT_EQ(curve.offsets.back(), f.last);
        // max_element returns the first of equal values, so the index expected below is the
        // earliest frame with the largest offset.
        auto const largest = std::ranges::max_element(curve.offsets);
        EXPECT_EQ(*largest, f.largest);
        EXPECT_EQ(static_cast<size_t>(largest - curve.offsets.begin()), f.largest_at);
        // Offsets are never negative here and stay under 0.09. A NaN would fail too, as it
        // satisfies neither comparison.
        for (float offset : curve.offsets)
            EXPECT_TRUE(offset >= 0.0f && offset < 0.09f) << offset;
        EXPECT_TRUE(f.text.ends_with(")\n"));
    }
    EXPECT_EQ(table[RIFLE_DEATH_BACK_SLOT].offsets[48], 0.029866934f);
    // Samples 26 to 47 are exactly zero, and the samples on either side, 25 and 48, are not. This
    // catches a reader that drops or repeats a value in a long run of equal ones, which would
    // shift the rest of the curve.
    for (size_t i = 26; i <= 47; ++i)
        EXPECT_EQ(table[RIFLE_DEATH_BACK_SLOT].offsets[i], 0.0f);
    EXPECT_NE(table[RIFLE_DEATH_BACK_SLOT].offsets[25], 0.0f);
    // The second lookup returns the same table.
    EXPECT_EQ(&default_contact_curves(), &table);
}

TEST(ContactCurves, DocumentFormCases)
{
    std::string_view const doc = ALIEN_DEATH_FRONT_CURVE_RON;
    auto const reference = ron_read_ground_contact_curve(doc);
    ASSERT_TRUE(reference);
    // reads_same asks for a record equal to the embedded one; reads alone asks only that the text
    // is accepted, for the short documents whose values differ on purpose.
    struct Case {
        std::string name, text;
        bool reads_same;
        bool reads = false;
        std::string_view error_part = {};
    };
    // An unfinished document that stops inside the offsets list; each use adds its values and
    // closes the list and the record.
    std::string const small = "(skeleton: \"s\", clip: \"c\", sample_rate: 30.0, duration: 4.0, offsets: [";
    // The offsets are a list of any length and need square brackets, so the same values in
    // parentheses are refused. This is the reverse of the weapon vectors, which have a fixed
    // length. A number in quotes is not converted either.
    std::vector<Case> const cases = {
        { "type name", "GroundContactCurve" + std::string(doc), true, true },
        { "other type name", "ContactCurve" + std::string(doc), false },
        { "missing duration", replaced(doc, "    duration: 3.833333,\n", ""), false, false, "`duration`" },
        { "unknown entry", replaced(doc, "    clip:", "    note: (a: [1]),\n    clip:"), true, true },
        { "duplicate field", replaced(doc, "    clip:", "    skeleton: \"x\",\n    clip:"), false, false, "`skeleton`" },
        { "trailing text", std::string(doc) + "]", false },
        { "trailing block comment", std::string(doc) + "/* end */", true, true },
        { "offsets as a tuple", small + "1.0, 2.0])", false, true },
        { "offsets in parentheses", "(skeleton: \"s\", clip: \"c\", sample_rate: 30.0, duration: 4.0, offsets: (1.0, 2.0))",
            false },
        { "quoted number", "(skeleton: \"s\", clip: \"c\", sample_rate: \"30\", duration: 4.0, offsets: [])", false },
        { "missing colon", "(skeleton \"s\")", false },
    };
    for (const Case& c : cases) {
        auto read = ron_read_ground_contact_curve(c.text);
        EXPECT_EQ(read.has_value(), c.reads_same || c.reads) << c.name;
        // Only the edits of the embedded document are compared; a short document that reads would
        // differ from the reference.
        if (read && c.reads_same) {
            EXPECT_EQ(*read, *reference) << c.name;
        }
        if (!read) {
            EXPECT_NE(read.error().to_string().find(c.error_part), std::string::npos)
                << c.name << ": " << read.error().to_string();
        }
    }
    // An empty list is valid as far as the reader goes, so code that uses a curve cannot count on
    // a first sample.
    auto empty = ron_read_ground_contact_curve(small + "])");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->offsets.empty());
    // A curve that does not fit its duration reads; the consumer rejects it later.
    auto short_curve = ron_read_ground_contact_curve(small + "0,0,0,0,0,0,0,0,0,0])");
    ASSERT_TRUE(short_curve);
    // At 30 samples a second, 4.0 s would need 121 offsets. Ten are accepted because the reader
    // does not set the count against the duration.
    EXPECT_EQ(short_curve->offsets.size(), 10u);
    // NaN and inf are number literals in RON, so the reader accepts them; a curve that reads is
    // not thereby known to be finite.
    auto non_finite = ron_read_ground_contact_curve(small + "NaN, inf])");
    EXPECT_TRUE(non_finite);
}

} // namespace
} // namespace tervanix::client
