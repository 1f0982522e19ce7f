#include "client/ui/ui_fonts.h"

#include "client/ui/letter_faces.h"
#include "common/logging.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

// The toolkit's UTF-8 reader, which the link puts this module in front of
// (client/CMakeLists.txt): every letter the toolkit draws or measures passes
// through it, so each is asked for where it is drawn, whichever code drew it.
extern "C" int __real__Z18ImTextCharFromUtf8PjPKcS1_(unsigned int* out, const char* text, const char* end);
extern "C" int __wrap__Z18ImTextCharFromUtf8PjPKcS1_(unsigned int* out, const char* text, const char* end);

namespace tervanix::client {

namespace {

int decode_letter(unsigned int* out, const char* text, const char* end)
{
    return __real__Z18ImTextCharFromUtf8PjPKcS1_(out, text, end);
}

// Every size in points that the interface draws a named family at.
constexpr std::array<float, 14> baked_sizes { 8.5f, 9.5f, 10.0f, 10.5f, 11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 15.0f, 22.0f,
    24.0f, 26.0f, 28.0f };

struct NamedFamily {
    std::string_view family;
    std::string_view first_face;
    std::string_view fallback_family;
};

constexpr std::array<NamedFamily, 6> named_families { {
    { display_family, "tervanix-chakra-petch-semibold", proportional_family },
    { body_family, "tervanix-ibm-plex-sans-regular", proportional_family },
    { body_medium_family, "tervanix-ibm-plex-sans-medium", proportional_family },
    { body_strong_family, "tervanix-ibm-plex-sans-semibold", proportional_family },
    { mono_family, "tervanix-ibm-plex-mono-regular", monospace_family },
    { mono_medium_family, "tervanix-ibm-plex-mono-medium", monospace_family },
} };

void set_family(UiFontDefinitions& definitions, std::string_view family, std::vector<std::string> keys)
{
    auto found = std::ranges::find(definitions.families, family, [](const auto& entry) { return std::string_view(entry.first); });
    if (found != definitions.families.end())
        found->second = std::move(keys);
    else
        definitions.families.emplace_back(std::string(family), std::move(keys));
}

// What one UI context has installed. The atlas is locked during a frame, so an
// install made in a frame waits in `pending` until the frame has ended.
struct ContextFonts {
    ImFontAtlas* atlas = nullptr;
    int atlas_font_count = 0; // a different count: the atlas was rebuilt by someone else
    UiFontDefinitions definitions = toolkit_font_definitions();
    std::optional<UiFontDefinitions> pending;
    std::unordered_map<std::string, std::vector<std::pair<float, ImFont*>>> baked;
    // The letters beyond the starting ranges that texts asked for, each with
    // when it was last drawn or measured (the toolkit's clock, seconds), and
    // whether some came since the last bake.
    std::map<ImWchar, double> asked;
    bool asked_grew = false;
    // A rebake is of the whole atlas, so new letters wait for the next bake
    // at most this long after the last; letters the player typed do not wait.
    double letters_baked_at = -1e9; // the toolkit's clock
    bool typed_letter_asked = false;
    // The ranges of the last bake: the atlas reads them while it builds.
    std::vector<ImWchar> face_ranges, asked_ranges, toolkit_ranges;
};

std::unordered_map<ImGuiContext*, ContextFonts>& all_context_fonts()
{
    static std::unordered_map<ImGuiContext*, ContextFonts> fonts;
    return fonts;
}

// The current context's record; a record left by a destroyed context whose
// address was reused no longer matches the atlas and starts over.
ContextFonts& context_fonts()
{
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ContextFonts& fonts = all_context_fonts()[ImGui::GetCurrentContext()];
    if (fonts.atlas != atlas || (!fonts.baked.empty() && fonts.atlas_font_count != atlas->Fonts.Size)) {
        std::optional<UiFontDefinitions> pending = fonts.atlas == atlas ? std::move(fonts.pending) : std::nullopt;
        fonts = ContextFonts {};
        fonts.atlas = atlas;
        fonts.pending = std::move(pending);
    }
    return fonts;
}

void warn_missing_face(std::string_view key)
{
    TLOG_WARN("client::ui::fonts", "font face {} was not embedded in this build (run scripts/setup and rebuild); "
                                   "its families use the toolkit's font",
        key);
}

// Latin text and the general punctuation the interface writes (dashes,
// bullets, ellipses, the up and down arrows and the minus sign), which the
// toolkit's default range leaves out.
constexpr ImWchar interface_glyph_ranges[] = { 0x0020, 0x00FF, 0x2010, 0x205E, 0x2191, 0x2191, 0x2193, 0x2193, 0x2212,
    0x2212, 0 };
// The faces' punctuation merged into the toolkit's own face, which draws the
// text no family was chosen for and knows Latin-1 alone.
constexpr ImWchar toolkit_gap_ranges[] = { 0x2010, 0x205E, 0x2191, 0x2191, 0x2193, 0x2193, 0x2212, 0x2212, 0 };
constexpr float toolkit_face_size = 13.0f;
constexpr std::string_view toolkit_gap_face = "tervanix-ibm-plex-sans-regular";

bool in_ranges(const ImWchar* ranges, ImWchar code)
{
    for (; ranges[0] != 0; ranges += 2)
        if (code >= ranges[0] && code <= ranges[1])
            return true;
    return false;
}

// `starting` (pairs, zero-ended) followed by the letters of `letters`, joined
// into runs, zero-ended, in the form the atlas reads.
std::vector<ImWchar> ranges_with(std::span<const ImWchar> starting, const std::map<ImWchar, double>& letters)
{
    std::vector<ImWchar> ranges(starting.begin(), starting.end());
    if (!ranges.empty() && ranges.back() == 0)
        ranges.pop_back();
    for (auto const& [code, drawn_at] : letters) {
        if (ranges.size() >= 2 && ranges.back() + 1 == code)
            ranges.back() = code;
        else
            ranges.insert(ranges.end(), { code, code });
    }
    ranges.push_back(0);
    return ranges;
}

std::span<const std::span<const unsigned char>> scripts_of(std::string_view key)
{
    for (const EmbeddedFontFile& file : embedded_font_files())
        if (file.key == key)
            return file.scripts;
    return {};
}

ImFont* add_face(ImFontAtlas& atlas, std::span<const unsigned char> bytes, float size, bool merge, int oversample,
    const ImWchar* ranges, int face_index = 0)
{
    ImFontConfig config;
    config.FontNo = face_index;
    config.MergeMode = merge;
    config.SizePixels = size;
    config.OversampleH = oversample;
    config.OversampleV = 1;
    config.FontDataOwnedByAtlas = false;
    auto* data = const_cast<unsigned char*>(bytes.data());
    return atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size, &config, ranges);
}

// The letters asked for, merged into the font just added: from the face's
// files for other scripts, where it has them, then from the fallback faces.
// The atlas keeps the first source that holds a letter.
void merge_asked_letters(ImFontAtlas& atlas, const ContextFonts& fonts, std::string_view key, float size)
{
    if (fonts.asked.empty())
        return;
    for (std::span<const unsigned char> script : scripts_of(key))
        add_face(atlas, script, size, true, 2, fonts.asked_ranges.data());
}

void merge_fallback_letters(ImFontAtlas& atlas, const ContextFonts& fonts, float size)
{
    if (fonts.asked.empty())
        return;
    for (SystemFace const& face : system_faces_found())
        add_face(atlas, face.bytes, size, true, 1, fonts.asked_ranges.data(), face.index);
}

ImFont* bake_family(ImFontAtlas& atlas, const ContextFonts& fonts, const UiFontDefinitions& definitions,
    const std::vector<std::string>& keys, float size)
{
    ImFont* font = nullptr;
    for (const std::string& key : keys) {
        auto data = definitions.font_data.find(key);
        ImFont* added = nullptr;
        if (key == toolkit_default_face || data == definitions.font_data.end() || data->second.empty()) {
            ImFontConfig config;
            config.MergeMode = font != nullptr;
            config.SizePixels = size;
            config.OversampleH = 2;
            config.OversampleV = 1;
            added = atlas.AddFontDefault(&config);
        } else {
            added = add_face(atlas, data->second, size, font != nullptr, 2, fonts.face_ranges.data());
        }
        if (!font)
            font = added;
        merge_asked_letters(atlas, fonts, key, size);
    }
    merge_fallback_letters(atlas, fonts, size);
    return font;
}

// Two symbols the interface writes are in none of the faces, so they are
// drawn into the atlas and anti-aliased by supersampling: the right arrow
// ("WARP → Gate"), a shaft and a head on the middle of the lower-case
// letters, and the clockwise open circle arrow of the refresh buttons.
constexpr ImWchar right_arrow = 0x2192;
constexpr ImWchar refresh_arrow = 0x21BB;

struct GlyphBox {
    int width = 0, height = 0, left = 0, top = 0, advance = 0;
};

GlyphBox arrow_box(float size)
{
    GlyphBox box;
    box.height = std::max(5, static_cast<int>(std::lround(size * 0.36f)));
    box.width = std::max(6, static_cast<int>(std::lround(size * 0.62f)));
    box.left = static_cast<int>(std::lround(size * 0.06f));
    box.advance = box.width + 2 * box.left;
    box.top = static_cast<int>(std::lround(size * 0.58f - box.height * 0.5f));
    return box;
}

// A square about the height of the capitals, standing on the baseline.
GlyphBox refresh_box(float size)
{
    GlyphBox box;
    box.width = box.height = std::max(7, static_cast<int>(std::lround(size * 0.66f)));
    box.left = static_cast<int>(std::lround(size * 0.08f));
    box.advance = box.width + 2 * box.left;
    box.top = static_cast<int>(std::lround(size * 0.8f)) - box.height;
    return box;
}

// Coverage of the point (x, y) in a box `width` by `height` pixels.
bool inside_arrow(float x, float y, float width, float height)
{
    float const middle = height * 0.5f;
    float const head_length = std::min(width * 0.5f, height * 0.6f);
    float const shaft_half = std::max(0.6f, height * 0.08f);
    float const neck = width - head_length;
    if (x < neck)
        return x >= 0.5f && std::abs(y - middle) <= shaft_half;
    float const half_height = middle * (width - x) / head_length; // the head narrows to the tip
    return x <= width && std::abs(y - middle) <= half_height;
}

// A ring open at the upper right, its upper end carrying a head that points
// clockwise, into the opening.
bool inside_refresh_arrow(float x, float y, float width, float height)
{
    constexpr float degrees = 3.14159265f / 180.0f;
    constexpr float head_angle = 100 * degrees; // the ring's upper end
    constexpr float tail_angle = 30 * degrees;  // its right end
    float const side = std::min(width, height);
    float const stroke = std::max(1.0f, side * 0.13f);
    float const head_half = stroke * 1.9f;
    float const radius = side * 0.5f - head_half * 0.5f - 0.25f;
    float const cx = width * 0.5f, cy = height * 0.5f;
    float const dx = x - cx, dy = cy - y; // y up
    float const angle = std::atan2(dy, dx);
    bool const in_opening = angle > tail_angle && angle < head_angle;
    if (!in_opening && std::abs(std::hypot(dx, dy) - radius) <= stroke * 0.5f)
        return true;
    // The head: a triangle from the ring's end, as wide as the stroke twice,
    // to a tip a little along the clockwise tangent.
    float const ex = radius * std::cos(head_angle), ey = radius * std::sin(head_angle);
    float const tx = std::sin(head_angle), ty = -std::cos(head_angle); // clockwise tangent
    float const along = (dx - ex) * tx + (dy - ey) * ty;
    float const across = std::abs((dx - ex) * -ty + (dy - ey) * tx);
    float const length = head_half * 1.6f;
    return along >= 0 && along <= length && across <= head_half * (1 - along / length);
}

using GlyphCoverage = bool (*)(float x, float y, float width, float height);

struct DrawnGlyph {
    ImWchar code;
    GlyphBox (*box)(float size);
    GlyphCoverage covers;
};

constexpr DrawnGlyph drawn_glyphs[] = {
    { right_arrow, arrow_box, inside_arrow },
    { refresh_arrow, refresh_box, inside_refresh_arrow },
};

void paint_glyph(unsigned char* pixels, int stride, ImFontAtlasCustomRect const& rect, GlyphCoverage covers)
{
    constexpr int samples = 4;
    for (int row = 0; row < rect.Height; ++row)
        for (int column = 0; column < rect.Width; ++column) {
            int covered = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx)
                    covered += covers(column + (sx + 0.5f) / samples, row + (sy + 0.5f) / samples,
                                   float(rect.Width), float(rect.Height))
                        ? 1
                        : 0;
            pixels[(rect.Y + row) * stride + rect.X + column] =
                static_cast<unsigned char>(covered * 255 / (samples * samples));
        }
}

// Reserves the drawn glyphs in every font, builds the atlas and paints them.
// The atlas's texture id is cleared so the new pixels are uploaded.
void add_drawn_glyphs(ImFontAtlas& atlas, std::vector<std::pair<ImFont*, float>> const& sized_fonts)
{
    std::vector<std::pair<int, GlyphCoverage>> rects;
    for (auto const& [font, size] : sized_fonts)
        for (DrawnGlyph const& glyph : drawn_glyphs) {
            GlyphBox const box = glyph.box(size);
            rects.emplace_back(atlas.AddCustomRectFontGlyph(font, glyph.code, box.width, box.height,
                                   float(box.advance), ImVec2(float(box.left), float(box.top))),
                glyph.covers);
        }
    if (!atlas.Build())
        return;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
    for (auto const& [rect, covers] : rects)
        if (ImFontAtlasCustomRect const* placed = atlas.GetCustomRectByIndex(rect); placed && placed->IsPacked())
            paint_glyph(pixels, width, *placed, covers);
    atlas.SetTexID(nullptr);
}

ImFont* bake_toolkit_face(ImFontAtlas& atlas, const ContextFonts& fonts, const UiFontDefinitions& definitions)
{
    ImFont* font = atlas.AddFontDefault();
    auto data = definitions.font_data.find(toolkit_gap_face);
    if (data != definitions.font_data.end() && !data->second.empty()) {
        add_face(atlas, data->second, toolkit_face_size, true, 1, fonts.toolkit_ranges.data());
        merge_asked_letters(atlas, fonts, toolkit_gap_face, toolkit_face_size);
    }
    merge_fallback_letters(atlas, fonts, toolkit_face_size);
    return font;
}

void bake(ContextFonts& fonts, UiFontDefinitions definitions)
{
    ImFontAtlas& atlas = *fonts.atlas;
    atlas.Clear();
    ImGui::GetIO().FontDefault = nullptr;
    fonts.face_ranges = ranges_with(interface_glyph_ranges, fonts.asked);
    fonts.asked_ranges = ranges_with({}, fonts.asked);
    fonts.toolkit_ranges = ranges_with(toolkit_gap_ranges, fonts.asked);
    fonts.asked_grew = false;
    fonts.typed_letter_asked = false;
    std::vector<std::pair<ImFont*, float>> sized_fonts { { bake_toolkit_face(atlas, fonts, definitions),
        toolkit_face_size } };
    fonts.baked.clear();
    for (const auto& [family, keys] : definitions.families) {
        if (family == proportional_family || family == monospace_family)
            continue;
        for (float size : baked_sizes) {
            ImFont* font = bake_family(atlas, fonts, definitions, keys, size);
            fonts.baked[family].emplace_back(size, font);
            sized_fonts.emplace_back(font, size);
        }
    }
    add_drawn_glyphs(atlas, sized_fonts);
    fonts.atlas_font_count = atlas.Fonts.Size;
    fonts.definitions = std::move(definitions);
}

bool baked_from_the_start(ImWchar code)
{
    return code < 0x20 || in_ranges(interface_glyph_ranges, code)
        || std::ranges::any_of(drawn_glyphs, [code](const DrawnGlyph& glyph) { return glyph.code == code; });
}

// Whether one of the interface's faces, in its own files or those of its
// other scripts, or a face of the system holds `letter`.
bool some_face_draws(ImWchar letter)
{
    // 0 not yet looked up, 1 drawn by some face, 2 by none.
    static std::vector<unsigned char> known(0x10000, 0);
    unsigned char& state = known[letter];
    if (state == 0) {
        // A face of the system is found even for a letter some interface
        // face holds: the families whose faces lack it draw it from there.
        bool held = system_face_for(letter) != nullptr;
        for (const EmbeddedFontFile& file : embedded_font_files()) {
            held = held || face_holds(file.bytes, 0, letter);
            for (std::span<const unsigned char> script : file.scripts)
                held = held || face_holds(script, 0, letter);
        }
        state = held ? 1 : 2;
    }
    return state == 1;
}

// A letter not drawn for this long gives its place to a new one when the
// bound is reached: a chat line of odd letters scrolled away keeps none.
constexpr double letter_idle_seconds = 2.0;

bool evict_a_letter_not_drawn_lately(ContextFonts& fonts, double now)
{
    auto oldest = std::ranges::min_element(fonts.asked, {}, [](const auto& entry) { return entry.second; });
    if (oldest == fonts.asked.end() || now - oldest->second < letter_idle_seconds)
        return false;
    fonts.asked.erase(oldest);
    return true;
}

// Whether the letter is new to the atlas.
bool ask_for_letter(ContextFonts& fonts, unsigned int code)
{
    // The toolkit holds 16-bit characters and shows U+FFFD for the others.
    ImWchar const letter = code > 0xFFFF ? ImWchar(IM_UNICODE_CODEPOINT_INVALID) : ImWchar(code);
    if (baked_from_the_start(letter))
        return false;
    double const now = ImGui::GetTime();
    if (auto asked = fonts.asked.find(letter); asked != fonts.asked.end()) {
        asked->second = now;
        return false;
    }
    // A letter no face holds draws as the fallback glyph however it is baked,
    // and takes no place.
    if (!some_face_draws(letter))
        return false;
    if (fonts.asked.size() >= max_letters_asked_for && !evict_a_letter_not_drawn_lately(fonts, now))
        return false;
    fonts.asked.emplace(letter, now);
    fonts.asked_grew = true;
    return true;
}

template <typename EachLetter>
void each_letter_of(std::string_view text, EachLetter&& each)
{
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (at < end) {
        unsigned int code = 0;
        int const length = decode_letter(&code, at, end);
        if (length <= 0 || code == 0)
            break;
        at += length;
        each(code);
    }
}

} // namespace

bool UiFontDefinitions::operator==(const UiFontDefinitions& other) const
{
    auto same_data = std::ranges::equal(font_data, other.font_data, [](const auto& a, const auto& b) {
        return a.first == b.first && a.second.data() == b.second.data() && a.second.size() == b.second.size();
    });
    return same_data && families == other.families;
}

UiFontDefinitions toolkit_font_definitions()
{
    UiFontDefinitions definitions;
    definitions.font_data.emplace(std::string(toolkit_default_face), std::span<const unsigned char> {});
    definitions.families.emplace_back(std::string(proportional_family), std::vector { std::string(toolkit_default_face) });
    definitions.families.emplace_back(std::string(monospace_family), std::vector { std::string(toolkit_default_face) });
    return definitions;
}

const std::vector<std::string>* font_family_keys(const UiFontDefinitions& definitions, std::string_view family)
{
    auto found = std::ranges::find(definitions.families, family, [](const auto& entry) { return std::string_view(entry.first); });
    return found == definitions.families.end() ? nullptr : &found->second;
}

void build_ui_font_definitions(UiFontDefinitions& definitions)
{
    auto copy_keys = [&](std::string_view family) {
        const std::vector<std::string>* keys = font_family_keys(definitions, family);
        return keys ? *keys : std::vector<std::string> {};
    };
    std::vector<std::string> const proportional = copy_keys(proportional_family);
    std::vector<std::string> const monospace = copy_keys(monospace_family);

    for (const EmbeddedFontFile& file : embedded_font_files())
        definitions.font_data.insert_or_assign(std::string(file.key), file.bytes);

    for (const NamedFamily& named : named_families) {
        std::vector<std::string> keys { std::string(named.first_face) };
        const auto& fallbacks = named.fallback_family == monospace_family ? monospace : proportional;
        keys.insert(keys.end(), fallbacks.begin(), fallbacks.end());
        set_family(definitions, named.family, std::move(keys));
    }
}

UiFontDefinitions read_context_fonts()
{
    ContextFonts& fonts = context_fonts();
    return fonts.pending ? *fonts.pending : fonts.definitions;
}

void set_context_fonts(UiFontDefinitions definitions)
{
    ContextFonts& fonts = context_fonts();
    if (definitions == fonts.definitions && !fonts.baked.empty()) {
        fonts.pending.reset();
        return;
    }
    for (const EmbeddedFontFile& file : embedded_font_files())
        if (file.bytes.empty() && definitions.font_data.contains(file.key))
            warn_missing_face(file.key);
    fonts.pending = std::move(definitions);
    if (!fonts.atlas->Locked)
        apply_pending_ui_fonts();
}

void apply_pending_ui_fonts()
{
    ContextFonts& fonts = context_fonts();
    if (fonts.atlas->Locked)
        return;
    if (fonts.pending) {
        UiFontDefinitions definitions = std::move(*fonts.pending);
        fonts.pending.reset();
        bake(fonts, std::move(definitions));
    } else if (fonts.asked_grew && !fonts.baked.empty()
        && (fonts.typed_letter_asked || ImGui::GetTime() - fonts.letters_baked_at >= min_seconds_between_letter_bakes)) {
        fonts.letters_baked_at = ImGui::GetTime();
        bake(fonts, fonts.definitions);
    }
}

void bake_letters_of(std::string_view text)
{
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return; // the common case: nothing to look up
    ContextFonts& fonts = context_fonts();
    each_letter_of(text, [&](unsigned int code) { ask_for_letter(fonts, code); });
}

void bake_typed_letters_of(std::string_view text)
{
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return;
    ContextFonts& fonts = context_fonts();
    each_letter_of(text, [&](unsigned int code) {
        if (ask_for_letter(fonts, code))
            fonts.typed_letter_asked = true;
    });
}

void letter_drawn(unsigned int code)
{
    ask_for_letter(context_fonts(), code);
}

void bake_typed_letters()
{
    ContextFonts& fonts = context_fonts();
    for (ImWchar code : ImGui::GetIO().InputQueueCharacters)
        if (ask_for_letter(fonts, code))
            fonts.typed_letter_asked = true;
}

size_t letters_asked_for()
{
    return context_fonts().asked.size();
}

std::vector<FallbackFace> fallback_faces()
{
    std::vector<FallbackFace> faces;
    for (SystemFace const& face : system_faces_found())
        faces.push_back({ face.path, !face.bytes.empty() });
    return faces;
}

void install_ui_fonts()
{
    UiFontDefinitions definitions = read_context_fonts();
    build_ui_font_definitions(definitions);
    set_context_fonts(std::move(definitions));
}

bool has_font_family(std::string_view family)
{
    ContextFonts& fonts = context_fonts();
    return fonts.baked.contains(std::string(family));
}

bool ensure_ui_fonts()
{
    if (has_font_family(display_family))
        return true;
    install_ui_fonts();
    return false;
}

ImFont* ui_font(std::string_view family, float size)
{
    ContextFonts& fonts = context_fonts();
    auto found = fonts.baked.find(std::string(family));
    if (found == fonts.baked.end() || found->second.empty())
        return ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    // Halfway between two baked sizes the larger wins.
    auto nearest = std::ranges::min_element(found->second, {},
        [&](const auto& baked) { return std::pair(std::abs(baked.first - size), -baked.first); });
    return nearest->second;
}

ImVec2 ui_text_size(std::string_view family, float size, std::string_view text)
{
    bake_letters_of(text);
    ImFont* font = ui_font(family, size);
    float const font_size = font ? font->FontSize : size;
    return font ? font->CalcTextSizeA(font_size, FLT_MAX, 0, text.data(), text.data() + text.size())
                : ImVec2 { 0, font_size };
}

void paint_ui_text(const ImVec2& at, std::string_view family, float size, unsigned int colour, std::string_view text)
{
    bake_letters_of(text);
    ImFont* font = ui_font(family, size);
    ImGui::GetWindowDrawList()->AddText(
        font, font ? font->FontSize : size, at, colour, text.data(), text.data() + text.size());
}

} // namespace tervanix::client

extern "C" int __wrap__Z18ImTextCharFromUtf8PjPKcS1_(unsigned int* out, const char* text, const char* end)
{
    int const length = __real__Z18ImTextCharFromUtf8PjPKcS1_(out, text, end);
    if (*out >= 0x80 && ImGui::GetCurrentContext())
        tervanix::client::letter_drawn(*out);
    return length;
}
