#include "tests/client/drawn_letters.h"

#include "client/ui/letter_faces.h"
#include "client/ui/ui_fonts.h"
#include "common/utf8.h"
#include "tests/client/play_window_harness.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <tuple>

namespace tervanix::client::test {

namespace {

// Letters a wrong glyph would most likely be: near twins of the checked
// scripts' letters, so that a glyph swapped in the atlas for its neighbour
// in shape is told from the right one.
constexpr char look_alike_rivals[] = "\u6771\u4eac\u675f\u67ec\u8eca\u5317\u6bd4\u5357\u5e02"
                                     "\u041f\u041b\u041d\u0418\u0419\u0426\u0448\u0449\u0440\u0441\u0435\u043e\u0432\u044c"
                                     "\u0394\u039b\u03bb\u03b1\u03b4\u03c3\u03bf"
                                     "\u0142\u006c\u0074\u00f3\u00f2\u0072\u0044\u004f\u006b"
                                     "\u0631\u0632\u062d\u062c\u062e\u0628\u062a\u0645"
                                     "\u05e9\u05dc\u05d5\u05dd\u05e1\u05d6"
                                     "?\ufffd";

// ---- faces ----

// One typeface as the client can draw it: its files in the order the atlas
// takes letters from them (a letter comes from the first that holds it), and
// how many times wider the atlas rasterises its letters before filtering them
// down (the interface's faces twice, the system's once).
struct Typeface {
    std::vector<std::pair<std::span<const unsigned char>, int>> files; // bytes and face index
    int oversample = 1;
};

// The interface's own faces, each with its files for other scripts, and the
// system's faces it has read.
std::vector<Typeface> candidate_typefaces()
{
    std::vector<Typeface> faces;
    for (EmbeddedFontFile const& file : embedded_font_files()) {
        Typeface face { {}, 2 };
        face.files.emplace_back(file.bytes, 0);
        for (std::span<const unsigned char> script : file.scripts)
            face.files.emplace_back(script, 0);
        faces.push_back(std::move(face));
    }
    for (SystemFace const& face : system_faces_found())
        faces.push_back({ { { face.bytes, face.index } }, 1 });
    return faces;
}

// Coverage or ink, 0 to 1, row by row.
struct Ink {
    int width = 0, height = 0;
    std::vector<float> values;
    float at(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0.0f : values[size_t(y * width + x)];
    }
};

// Where a pen can stand within a pixel, in pixels: the atlas's letters are
// placed at fractions of a pixel, which moves their anti-aliased edges.
constexpr std::pair<float, float> pen_phases[] = { { 0, 0 }, { 0.25f, 0 }, { 0.5f, 0 }, { 0.75f, 0 }, { 0, 0.5f },
    { 0.25f, 0.5f }, { 0.5f, 0.5f }, { 0.75f, 0.5f } };

// The glyph `glyph` of a face at `pixel_height`, with its pen at `phase`, as
// the atlas makes it: rasterised `oversample` times wider, box-filtered and
// brought back to one column a pixel.
std::optional<Ink> rasterise_glyph(stbtt_fontinfo const& info, int glyph, float pixel_height, int oversample,
    std::pair<float, float> phase)
{
    float const scale = stbtt_ScaleForPixelHeight(&info, pixel_height);
    float const wide = scale * float(oversample);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, wide, scale, phase.first * float(oversample), phase.second, &x0, &y0, &x1, &y1);
    int const width = x1 - x0 + oversample - 1, height = y1 - y0;
    if (width <= 0 || height <= 0)
        return std::nullopt;
    std::vector<unsigned char> bitmap(size_t(width * height));
    float sub_x = 0, sub_y = 0;
    stbtt_MakeGlyphBitmapSubpixelPrefilter(&info, bitmap.data(), width, height, width, wide, scale,
        phase.first * float(oversample), phase.second, oversample, 1, &sub_x, &sub_y, glyph);
    Ink ink { (width + oversample - 1) / oversample + 1, height, {} };
    ink.values.assign(size_t(ink.width * ink.height), 0.0f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ink.values[size_t(y * ink.width + x / oversample)] += float(bitmap[size_t(y * width + x)]) / 255.0f / float(oversample);
    return ink;
}

// The letter as the typeface draws it, from the first of its files that
// holds it; the face's empty box for `notdef_box`.
constexpr char32_t notdef_box = 0x110000;

std::optional<Ink> rasterise(Typeface const& face, char32_t code, float pixel_height, std::pair<float, float> phase)
{
    for (auto const& [bytes, index] : face.files) {
        stbtt_fontinfo const* info = parsed_face(bytes, index);
        if (!info)
            continue;
        if (code == notdef_box)
            return rasterise_glyph(*info, 0, pixel_height, face.oversample, phase);
        if (int const glyph = stbtt_FindGlyphIndex(info, int(code)))
            return rasterise_glyph(*info, glyph, pixel_height, face.oversample, phase);
    }
    return std::nullopt;
}

// ---- comparing ----

struct InkBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 past the last
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// A letter ready to compare, with where its ink lies: the pixels at a
// quarter of its darkest ink or more.
struct Shape {
    Ink ink;
    InkBox box;
};

Shape shape_of(Ink ink)
{
    float const most = ink.values.empty() ? 0.0f : *std::ranges::max_element(ink.values);
    InkBox box { ink.width, ink.height, 0, 0 };
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x)
            if (most > 0 && ink.at(x, y) >= most * 0.25f) {
                box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
                box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
            }
    return { std::move(ink), box };
}

// How closely `b` follows `a`, both at the same size: Pearson's correlation
// over both ink boxes, `b` laid with its ink box's centre on `a`'s and
// shifted by a pixel at most either way, the best of those. The drawn
// letter's box can be a pixel off its rasterised twin's, where the pen's
// phase tips an edge pixel over the quarter.
double likeness(Shape const& a, Shape const& b)
{
    if (a.box.empty() || b.box.empty())
        return 0.0;
    int const base_dx = int(std::lround((a.box.x0 + a.box.x1 - b.box.x0 - b.box.x1) / 2.0));
    int const base_dy = int(std::lround((a.box.y0 + a.box.y1 - b.box.y0 - b.box.y1) / 2.0));
    double best = -1.0;
    for (int sy = -1; sy <= 1; ++sy)
        for (int sx = -1; sx <= 1; ++sx) {
            int const dx = base_dx + sx, dy = base_dy + sy; // b's pixel (x, y) lies on a's (x + dx, y + dy)
            int const x0 = std::min(a.box.x0, b.box.x0 + dx), x1 = std::max(a.box.x1, b.box.x1 + dx);
            int const y0 = std::min(a.box.y0, b.box.y0 + dy), y1 = std::max(a.box.y1, b.box.y1 + dy);
            double n = 0, sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    double const va = a.ink.at(x, y), vb = b.ink.at(x - dx, y - dy);
                    n += 1, sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
                }
            double const cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
            if (va > 0 && vb > 0)
                best = std::max(best, cov / std::sqrt(va * vb));
        }
    return best;
}

// A drawn letter must follow its own shape at least this closely, and more
// closely than any rival's. Letters a dot or an accent apart (Arabic ر and
// ز) lead their twins by a hundredth or so at the interface's sizes.
constexpr double least_likeness = 0.6;
constexpr double least_lead = 0.005;
// A rival that follows the letter's own shape this closely is the same
// letter to the eye (Latin "o", Cyrillic "о" and Greek omicron) and is not
// counted.
constexpr double twin_likeness = 0.97;

// The letter as `face` draws it at one size, one shape for each pen phase,
// kept: a picture asks for the same few again and again. Empty when the
// face does not hold it.
std::vector<Shape> const& face_shapes(Typeface const& face, size_t face_number, char32_t code, float pixel_height)
{
    static std::map<std::tuple<size_t, char32_t, int>, std::vector<Shape>> shapes;
    auto [found, fresh] = shapes.try_emplace({ face_number, code, int(std::lround(pixel_height * 16)) });
    if (fresh)
        for (auto const& phase : pen_phases)
            if (auto ink = rasterise(face, code, pixel_height, phase))
                found->second.push_back(shape_of(std::move(*ink)));
    return found->second;
}

double likeness(Shape const& drawn, std::vector<Shape> const& phases)
{
    double best = -1.0;
    for (Shape const& phase : phases)
        best = std::max(best, likeness(drawn, phase));
    return best;
}

// The picture's ink in the glyph's rectangle: how far each pixel's
// brightness is from the background's, which the rows just above and below
// the rectangle show (the rectangle itself is the letter's ink box, and its
// neighbours on the line stand left and right of it).
std::optional<Ink> picture_ink(RgbaImage const& image, DrawnGlyph const& glyph)
{
    if (glyph.x0 < 1 || glyph.y0 < 2 || uint32_t(glyph.x1 + 1) >= image.width || uint32_t(glyph.y1 + 2) >= image.height)
        return std::nullopt;
    auto const brightness = [&image](int x, int y) {
        uint8_t const* pixel = &image.pixels[(size_t(y) * image.width + size_t(x)) * 4];
        return float(pixel[0] + pixel[1] + pixel[2]) / 765.0f;
    };
    std::vector<float> around;
    for (int y : { glyph.y0 - 2, glyph.y0 - 1, glyph.y1, glyph.y1 + 1 })
        for (int x = glyph.x0 - 1; x <= glyph.x1; ++x)
            around.push_back(brightness(x, y));
    std::ranges::nth_element(around, around.begin() + ptrdiff_t(around.size() / 2));
    float const background = around[around.size() / 2];
    Ink ink { glyph.x1 - glyph.x0, glyph.y1 - glyph.y0, {} };
    for (int y = glyph.y0; y < glyph.y1; ++y)
        for (int x = glyph.x0; x < glyph.x1; ++x)
            ink.values.push_back(std::abs(brightness(x, y) - background));
    return ink;
}

std::string letter_text(char32_t code)
{
    if (code == notdef_box)
        return "a face's empty box";
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, unsigned(code));
    return fmt::format("U+{:04X} {}", unsigned(code), utf8);
}

// How one drawn glyph compares with its letter in the typeface that draws it
// most like it, against every rival as any typeface draws it.
struct Verdict {
    double own = -1;
    double rival = -1;
    char32_t rival_code = 0;
    bool shown() const { return own >= least_likeness && own >= rival + least_lead; }
    bool better_than(Verdict const& other) const
    {
        return shown() != other.shown() ? shown() : own - rival > other.own - other.rival;
    }
};

Verdict judge(Shape const& drawn, DrawnGlyph const& glyph, std::vector<char32_t> const& rivals,
    std::vector<Typeface> const& faces)
{
    Verdict best;
    for (size_t f = 0; f < faces.size(); ++f) {
        std::vector<Shape> const& own = face_shapes(faces[f], f, glyph.code, glyph.pixel_height);
        if (own.empty())
            continue;
        Verdict verdict { likeness(drawn, own), -1, 0 };
        for (char32_t rival : rivals)
            for (size_t r = 0; r < faces.size() && rival != glyph.code; ++r) {
                // The box a face draws for a letter it lacks rivals its own letters alone.
                if (rival == notdef_box && r != f)
                    continue;
                std::vector<Shape> const& other = face_shapes(faces[r], r, rival, glyph.pixel_height);
                if (other.empty() || likeness(own.front(), other) >= twin_likeness)
                    continue;
                if (double const score = likeness(drawn, other); score > verdict.rival)
                    verdict.rival = score, verdict.rival_code = rival;
            }
        if (best.own < -0.5 || verdict.better_than(best))
            best = verdict;
    }
    return best;
}

std::vector<char32_t> rivals_of(LettersDrawn const& drawn)
{
    std::set<char32_t> rivals(drawn.letters.begin(), drawn.letters.end());
    for (const char* at = look_alike_rivals; *at;)
        rivals.insert(decode_utf8(at));
    rivals.insert(notdef_box);
    return { rivals.begin(), rivals.end() };
}

// The lists of the windows drawn in the last frame that `wanted` picks.
LetterSurface windows_surface(std::string surface, std::function<bool(ImGuiWindow const&)> const& wanted)
{
    LetterSurface found { std::move(surface), {}, std::nullopt, std::nullopt };
    // Before the client's frame only the last frame's windows were active;
    // once the frame is drawn, its own are.
    for (ImGuiWindow const* window : GImGui->Windows)
        if ((window->Active || window->WasActive) && window->DrawList && wanted(*window))
            found.lists.push_back(window->DrawList);
    return found;
}

bool inside(LetterSurface const& surface, ImVec2 min, ImVec2 max)
{
    if (!surface.area)
        return true;
    auto const& area = *surface.area;
    float const x = (min.x + max.x) / 2, y = (min.y + max.y) / 2;
    return x >= area.x0 && x <= area.x1 && y >= area.y0 && y <= area.y1;
}

} // namespace

LetterSurface window_letter_surface(std::string_view root_name)
{
    return windows_surface(std::string(root_name),
        [root_name](ImGuiWindow const& window) { return window.RootWindow && root_name == window.RootWindow->Name; });
}

LetterSurface own_window_letter_surface(std::string surface, std::string_view name)
{
    return windows_surface(std::move(surface), [name](ImGuiWindow const& window) { return name == window.Name; });
}

LetterSurface window_letter_surface_named_with(std::string surface, std::string_view part)
{
    LetterSurface found = windows_surface(std::move(surface),
        [part](ImGuiWindow const& window) { return std::string_view(window.Name).find(part) != std::string_view::npos; });
    found.lists.resize(std::min<size_t>(found.lists.size(), 1));
    return found;
}

LetterSurface viewport_letter_surface(std::string surface, bool over_the_windows, LetterSurface::Area area)
{
    // Read as the frame left it: asking the toolkit for the list would
    // start it afresh.
    auto const* viewport = static_cast<ImGuiViewportP const*>(ImGui::GetMainViewport());
    LetterSurface found { std::move(surface), {}, area, std::nullopt };
    if (ImDrawList const* list = viewport->DrawLists[over_the_windows ? 1 : 0])
        found.lists.push_back(list);
    return found;
}

namespace {

// The letters of `text` on `surface`, added to `drawn`.
void find_letters_on(LettersDrawn& drawn, LetterSurface const& surface, std::string_view text)
{
    if (surface.lists.empty()) {
        drawn.faults.push_back(fmt::format("{}: nothing drawn", surface.name));
        return;
    }
    std::set<char32_t> letters;
    for (const char* at = text.data(); at < text.data() + text.size();)
        if (char32_t const code = decode_utf8(at); code != ' ' && code != '\n')
            letters.insert(code);
    drawn.letters.insert(letters.begin(), letters.end());
    ImFontAtlas const& atlas = *ImGui::GetIO().Fonts;
    for (char32_t code : letters) {
        size_t const before = drawn.glyphs.size();
        bool held = false;
        for (ImFont const* font : atlas.Fonts) {
            ImFontGlyph const* glyph = font->FindGlyphNoFallback(ImWchar(code));
            if (!glyph)
                continue;
            held = true;
            for (ImDrawList const* list : surface.lists) {
                auto const& vertices = list->VtxBuffer;
                // A glyph's quad runs from the vertex at its atlas corner to
                // the one at the opposite corner, two further on.
                for (int i = 0; i + 2 < vertices.Size; ++i) {
                    if (vertices[i].uv.x != glyph->U0 || vertices[i].uv.y != glyph->V0 || vertices[i + 2].uv.x != glyph->U1
                        || vertices[i + 2].uv.y != glyph->V1 || !inside(surface, vertices[i].pos, vertices[i + 2].pos))
                        continue;
                    DrawnGlyph at { surface.name, code, int(std::floor(vertices[i].pos.x)), int(std::floor(vertices[i].pos.y)),
                        int(std::ceil(vertices[i + 2].pos.x)), int(std::ceil(vertices[i + 2].pos.y)), 0 };
                    float const atlas_height = glyph->Y1 - glyph->Y0;
                    if (at.x1 - at.x0 < 2 || at.y1 - at.y0 < 2 || atlas_height <= 0)
                        continue;
                    at.pixel_height = font->FontSize * (vertices[i + 2].pos.y - vertices[i].pos.y) / atlas_height;
                    if (surface.pixel_height && std::abs(at.pixel_height - *surface.pixel_height) > 0.25f)
                        continue;
                    drawn.glyphs.push_back(std::move(at));
                }
            }
        }
        if (!held)
            drawn.faults.push_back(fmt::format("{}: {} has no glyph of its own in the atlas", surface.name, letter_text(code)));
        else if (drawn.glyphs.size() == before)
            drawn.faults.push_back(fmt::format("{}: {} is not drawn", surface.name, letter_text(code)));
    }
}

} // namespace

LettersDrawn find_drawn_letters(std::vector<LetterCheck> const& checks)
{
    LettersDrawn drawn;
    for (LetterCheck const& check : checks)
        find_letters_on(drawn, check.surface(), check.text);
    return drawn;
}

std::optional<std::string> letters_not_shown(RgbaImage const& image, std::vector<LetterCheck> const& checks)
{
    LettersDrawn const drawn = find_drawn_letters(checks);
    if (!drawn.faults.empty())
        return "in the frame pictured, " + fmt::format("{}", fmt::join(drawn.faults, "; "));
    std::vector<Typeface> const faces = candidate_typefaces();
    std::vector<char32_t> const rivals = rivals_of(drawn);
    std::map<std::pair<std::string, char32_t>, Verdict> best;
    for (DrawnGlyph const& glyph : drawn.glyphs) {
        Verdict& found = best[{ glyph.surface, glyph.code }];
        auto const ink = picture_ink(image, glyph);
        if (!ink)
            continue;
        Verdict const verdict = judge(shape_of(std::move(*ink)), glyph, rivals, faces);
        if (found.own < -0.5 || verdict.better_than(found))
            found = verdict;
    }
    std::vector<std::string> missing;
    for (auto const& [where, verdict] : best)
        if (!verdict.shown())
            missing.push_back(verdict.own < -0.5
                    ? fmt::format("{} {}: in no face file or off the picture", where.first, letter_text(where.second))
                    : fmt::format("{} {}: {:.2f} like itself, {:.2f} like {}", where.first, letter_text(where.second),
                          verdict.own, verdict.rival, letter_text(verdict.rival_code)));
    if (missing.empty())
        return std::nullopt;
    return "the picture does not show these letters as themselves: " + fmt::format("{}", fmt::join(missing, "; "));
}

void until_letters_drawn(PlayRun& run, std::string step, std::vector<LetterCheck> checks, std::chrono::seconds limit)
{
    auto faults = std::make_shared<std::vector<std::string>>();
    run.until(std::move(step), [&run, checks = std::move(checks), faults] {
        ImGui::SetCurrentContext(run.ui);
        *faults = find_drawn_letters(checks).faults;
        return faults->empty();
    }, limit, [faults] { return fmt::format("{}", fmt::join(*faults, "; ")); });
}

} // namespace tervanix::client::test
