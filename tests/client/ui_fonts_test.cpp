#include "client/ui/ui_fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace tervanix::client {
namespace {

const std::vector<std::string>& keys_of(const UiFontDefinitions& definitions, std::string_view family)
{
    const std::vector<std::string>* keys = font_family_keys(definitions, family);
    EXPECT_NE(keys, nullptr) << family;
    static const std::vector<std::string> none;
    return keys ? *keys : none;
}

TEST(UiFontDefinitions, OneInstallAddsSixFacesAndSixFamiliesAndLeavesTheToolkitFamilies)
{
    UiFontDefinitions definitions = toolkit_font_definitions();
    definitions.families[0].second.push_back("extra-proportional");
    UiFontDefinitions const before = definitions;
    build_ui_font_definitions(definitions);

    EXPECT_EQ(definitions.font_data.size(), before.font_data.size() + 6);
    EXPECT_EQ(definitions.families.size(), before.families.size() + 6);
    EXPECT_EQ(keys_of(definitions, proportional_family), keys_of(before, proportional_family));
    EXPECT_EQ(keys_of(definitions, monospace_family), keys_of(before, monospace_family));

    struct Case {
        std::string_view family;
        std::string_view first;
        std::string_view fallbacks;
    };
    for (Case c : { Case { display_family, "tervanix-chakra-petch-semibold", proportional_family },
             Case { body_family, "tervanix-ibm-plex-sans-regular", proportional_family },
             Case { body_medium_family, "tervanix-ibm-plex-sans-medium", proportional_family },
             Case { body_strong_family, "tervanix-ibm-plex-sans-semibold", proportional_family },
             Case { mono_family, "tervanix-ibm-plex-mono-regular", monospace_family },
             Case { mono_medium_family, "tervanix-ibm-plex-mono-medium", monospace_family } }) {
        const auto& keys = keys_of(definitions, c.family);
        const auto& fallbacks = keys_of(before, c.fallbacks);
        ASSERT_EQ(keys.size(), 1 + fallbacks.size()) << c.family;
        EXPECT_EQ(keys[0], c.first);
        EXPECT_TRUE(std::equal(fallbacks.begin(), fallbacks.end(), keys.begin() + 1)) << c.family;
    }
}

TEST(UiFontDefinitions, SecondInstallChangesNothing)
{
    UiFontDefinitions once = toolkit_font_definitions();
    build_ui_font_definitions(once);
    UiFontDefinitions twice = once;
    build_ui_font_definitions(twice);
    EXPECT_EQ(once, twice);
}

TEST(UiFontDefinitions, WithoutAMonospaceFamilyTheMonoFamiliesHoldTheirFaceAlone)
{
    UiFontDefinitions definitions = toolkit_font_definitions();
    std::erase_if(definitions.families, [](const auto& family) { return family.first == monospace_family; });
    build_ui_font_definitions(definitions);
    EXPECT_EQ(keys_of(definitions, mono_family), std::vector<std::string> { "tervanix-ibm-plex-mono-regular" });
    EXPECT_EQ(keys_of(definitions, mono_medium_family), std::vector<std::string> { "tervanix-ibm-plex-mono-medium" });
    EXPECT_EQ(font_family_keys(definitions, monospace_family), nullptr);
}

TEST(UiFontDefinitions, EveryFaceIsEmbeddedInTheBuild)
{
    ASSERT_EQ(embedded_font_files().size(), 6u);
    for (const EmbeddedFontFile& file : embedded_font_files()) {
        ASSERT_GT(file.bytes.size(), 1000u) << file.key << " (run scripts/setup)";
        // TrueType outlines begin with the version 1.0 tag.
        EXPECT_EQ(file.bytes[0], 0);
        EXPECT_EQ(file.bytes[1], 1);
        // Every face's package publishes Latin Extended at least.
        EXPECT_FALSE(file.scripts.empty()) << file.key << " has only its Latin letters (run scripts/setup)";
        for (std::span<const unsigned char> script : file.scripts)
            EXPECT_GT(script.size(), 1000u) << file.key;
    }
}

TEST(UiFonts, InstallingInAFrameTakesEffectAfterTheFrame)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = { 800, 600 };
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    ImGui::NewFrame();
    EXPECT_FALSE(has_font_family(display_family));
    install_ui_fonts();
    EXPECT_FALSE(has_font_family(display_family));
    ImGui::Render();
    apply_pending_ui_fonts();
    EXPECT_TRUE(has_font_family(display_family));
    int const font_count = io.Fonts->Fonts.Size;

    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::NewFrame();
    ImFont* title = ui_font(display_family, 22.0f);
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(title->FontSize, 22.0f);
    EXPECT_NE(title, io.Fonts->Fonts[0]);
    install_ui_fonts(); // a second install finds everything in place
    ImGui::Render();
    apply_pending_ui_fonts();
    EXPECT_EQ(io.Fonts->Fonts.Size, font_count);
    ImGui::DestroyContext(context);
}

// ---- every code point the interface writes is in the atlas ----

// The UTF-8 sequence at `text[at]` as a code point; `at` moves past it.
char32_t next_code_point(std::string_view text, size_t& at)
{
    auto const lead = static_cast<unsigned char>(text[at++]);
    int const extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t code = extra == 0 ? lead : (lead & (0x3F >> extra));
    for (int i = 0; i < extra && at < text.size(); ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    return code;
}

// The code points of the string literals in a C++ source, comments and
// character literals left out; \u and \U escapes count as what they name.
void collect_literal_code_points(std::string_view source, std::set<char32_t>& found)
{
    size_t at = 0;
    while (at < source.size()) {
        char const c = source[at];
        if (source.substr(at, 2) == "//") {
            at = source.find('\n', at);
        } else if (source.substr(at, 2) == "/*") {
            at = source.find("*/", at);
            at = at == std::string_view::npos ? at : at + 2;
        } else if (c == '\'' && at > 0 && std::isalnum(static_cast<unsigned char>(source[at - 1]))) {
            ++at; // a digit separator
        } else if (c == '\'') {
            for (++at; at < source.size() && source[at] != '\''; ++at)
                if (source[at] == '\\')
                    ++at;
            ++at;
        } else if (source.substr(at, 3) == "R\"(") {
            size_t const end = source.find(")\"", at);
            for (size_t i = at + 3; i < end && i < source.size();)
                found.insert(next_code_point(source, i));
            at = end == std::string_view::npos ? end : end + 2;
        } else if (c == '"') {
            // The literal's bytes, its \x escapes among them, are read as
            // UTF-8 once the literal ends: "\xe2\x86\xbb" is one code point.
            std::string bytes;
            for (++at; at < source.size() && source[at] != '"';) {
                if (source[at] == '\\' && (source[at + 1] == 'u' || source[at + 1] == 'U')) {
                    size_t const digits = source[at + 1] == 'u' ? 4 : 8;
                    found.insert(char32_t(std::stoul(std::string(source.substr(at + 2, digits)), nullptr, 16)));
                    at += 2 + digits;
                } else if (source[at] == '\\' && source[at + 1] == 'x') {
                    size_t digits = 0;
                    while (digits < 2 && std::isxdigit(static_cast<unsigned char>(source[at + 2 + digits])))
                        ++digits;
                    bytes += char(std::stoul(std::string(source.substr(at + 2, digits)), nullptr, 16));
                    at += 2 + digits;
                } else if (source[at] == '\\') {
                    at += 2;
                } else {
                    bytes += source[at++];
                }
            }
            for (size_t i = 0; i < bytes.size();)
                found.insert(next_code_point(bytes, i));
            ++at;
        } else {
            ++at;
        }
    }
}

std::set<char32_t> interface_code_points()
{
    std::set<char32_t> found;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(TERVANIX_SOURCE_DIR) / "client")) {
        auto const extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        collect_literal_code_points(text.str(), found);
    }
    std::erase_if(found, [](char32_t code) { return code < 0x20 || code == 0x7F; }); // controls are never drawn
    return found;
}

TEST(UiFontAtlas, TheLiteralScannerFindsEscapesAndSkipsComments)
{
    std::set<char32_t> found;
    collect_literal_code_points("// \u00e9 \"\xC3\xA9\"\n auto a = 'x' + 1'000; auto b = \"J \xE2\x86\x92\\u2026\"; /* \"\xC3\x9F\" */"
                                " auto c = \"\\xe2\\x86\\xbb\\x21\";",
        found);
    EXPECT_EQ(found, (std::set<char32_t> { U'J', U' ', U'!', 0x2192, 0x2026, 0x21BB }));
}

TEST(UiFontAtlas, HoldsEveryCodePointOfTheInterfaceTexts)
{
    std::set<char32_t> const code_points = interface_code_points();
    for (char32_t code : { U'A', U'\u2192', U'\u2026', U'\u2014', U'\u21BB' })
        EXPECT_TRUE(code_points.contains(code)) << "the interface writes U+" << std::hex << uint32_t(code);

    ImGuiContext* context = ImGui::CreateContext();
    install_ui_fonts();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImFontAtlas const& atlas = *ImGui::GetIO().Fonts;
    ASSERT_GT(atlas.Fonts.Size, 1);
    for (ImFont const* font : atlas.Fonts)
        for (char32_t code : code_points)
            EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(code)), nullptr)
                << "U+" << std::hex << uint32_t(code) << " in " << font->GetDebugName() << " at "
                << std::dec << font->FontSize;

    // The drawn glyphs have ink, and their advances make room for them.
    for (ImWchar code : { ImWchar(0x2192), ImWchar(0x21BB) }) {
        ImFontGlyph const* drawn = atlas.Fonts[1]->FindGlyphNoFallback(code);
        ASSERT_NE(drawn, nullptr) << std::hex << code;
        EXPECT_GT(drawn->AdvanceX, drawn->X1 - drawn->X0) << std::hex << code;
        int ink = 0;
        for (int y = int(drawn->V0 * height); y < int(drawn->V1 * height); ++y)
            for (int x = int(drawn->U0 * width); x < int(drawn->U1 * width); ++x)
                ink += pixels[(y * width + x) * 4 + 3] > 128 ? 1 : 0;
        EXPECT_GT(ink, 4) << std::hex << code;
    }
    ImGui::DestroyContext(context);
}

// Letters beyond the starting set are baked once a text holds them, into
// every font of the atlas, from the faces' own scripts or the fallback faces.
TEST(UiFontAtlas, BakesTheLettersATextHolds)
{
    struct Case {
        std::string_view text;
        std::vector<ImWchar> letters; // asked for and baked
    };
    std::vector<Case> const cases {
        { "plain text, caf\u00e9 \u2014 nothing new", {} },
        { "\u0141\u00f3d\u017a", { 0x0141, 0x017A } },
        { "\u041f\u0440\u0438 \u0395\u03bb Vi\u1ec7t", { 0x041F, 0x0440, 0x0438, 0x0395, 0x03BB, 0x1EC7 } },
        { "\u6771\u4eac \u0645\u0631", { 0x6771, 0x4EAC, 0x0645, 0x0631 } },
        // Beyond 16 bits the toolkit shows U+FFFD.
        { "\U0001F680", { 0xFFFD } },
        { "\xff\xfe broken", { 0xFFFD } },
    };
    for (Case const& c : cases) {
        ImGuiContext* context = ImGui::CreateContext();
        install_ui_fonts();
        bake_letters_of(c.text);
        EXPECT_EQ(letters_asked_for(), c.letters.size()) << c.text;
        apply_pending_ui_fonts();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        for (ImFont const* font : ImGui::GetIO().Fonts->Fonts)
            for (ImWchar code : c.letters)
                EXPECT_NE(font->FindGlyphNoFallback(code), nullptr)
                    << "U+" << std::hex << code << " in " << font->GetDebugName() << " at " << std::dec << font->FontSize;
        ImGui::DestroyContext(context);
    }
    // Arabic and CJK came from faces of the system that fontconfig found.
    EXPECT_GE(fallback_faces().size(), 1u) << "run scripts/setup";
    for (FallbackFace const& face : fallback_faces())
        EXPECT_TRUE(face.loaded) << face.path << " (run scripts/setup)";
}

std::string utf8_of(char32_t code)
{
    return { char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F)) };
}

// `count` letters from `first` on, each three bytes of UTF-8.
std::string letters_from(char32_t first, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += utf8_of(first + char32_t(i));
    return text;
}

// A headless UI frame `seconds` after the last that draws `text` through the
// toolkit alone (none when empty), then the time between frames.
void draw_a_frame(std::string_view text, float seconds = 0.1f)
{
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = { 800, 600 };
    io.DeltaTime = seconds;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::NewFrame();
    ImGui::Begin("letters");
    if (!text.empty())
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::End();
    ImGui::Render();
    apply_pending_ui_fonts();
}

bool every_font_holds(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        char32_t const code = next_code_point(text, at);
        for (ImFont const* font : ImGui::GetIO().Fonts->Fonts)
            if (!font->FindGlyphNoFallback(ImWchar(code)))
                return false;
    }
    return true;
}

// Text the toolkit draws by itself, with nothing of ours asking ahead, gets
// its letters by the next frame.
TEST(UiFontAtlas, TextTheToolkitDrawsGetsItsLetters)
{
    ImGuiContext* context = ImGui::CreateContext();
    install_ui_fonts();
    std::string const text = "\u041f\u0440\u0438\u0432\u0435\u0442 \u6771\u4eac \u0645\u0631\u062d\u0628\u0627";
    draw_a_frame(text);
    EXPECT_TRUE(every_font_holds(text));
    ImGui::DestroyContext(context);
}

// Another pilot's line of 400 letters no face holds, then of 400 letters a
// face holds, leaves letters drawn later drawable once it is no longer shown.
TEST(UiFontAtlas, OddLettersFromAnotherPilotLeaveLaterLettersDrawable)
{
    ImGuiContext* context = ImGui::CreateContext();
    install_ui_fonts();
    draw_a_frame("");
    draw_a_frame(letters_from(0xE000, 400)); // the private use area: no face here holds it
    EXPECT_EQ(letters_asked_for(), 0u) << "letters no face holds take no place";
    draw_a_frame(letters_from(0x4E00, 400));
    EXPECT_EQ(letters_asked_for(), max_letters_asked_for);
    // While the line is shown the letters it holds keep their places ...
    std::string const later = "\u0416\u0443\u043a \u5317\u6d77\u9053";
    draw_a_frame(letters_from(0x4E00, 400) + later, 3.0f);
    EXPECT_FALSE(every_font_holds("\u5317\u6d77\u9053"));
    // ... and once it has scrolled away, later letters take them.
    draw_a_frame("", 3.0f);
    draw_a_frame(later);
    draw_a_frame(later);
    EXPECT_TRUE(every_font_holds(later));
    ImGui::DestroyContext(context);
}

// A rebake is of the whole atlas: a chat of new letters arriving every frame
// rebakes it at most once a second, and every letter is baked within a second
// or so of its first drawing; letters the player types are baked at once.
TEST(UiFontAtlas, NewLettersRebakeTheAtlasAtMostOnceASecondSaveTypedOnes)
{
    ImGuiContext* context = ImGui::CreateContext();
    install_ui_fonts();
    draw_a_frame("");
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    int bakes = 0;
    std::string shown;
    constexpr float frame_seconds = 0.1f;
    for (int frame = 0; frame < 30; ++frame) { // three seconds, a new line each frame
        shown += letters_from(0x4E00 + char32_t(frame * 8), 8) + " ";
        atlas.SetTexID(reinterpret_cast<ImTextureID>(1)); // cleared by a bake
        draw_a_frame(shown, frame_seconds);
        bakes += atlas.TexID == nullptr ? 1 : 0;
    }
    EXPECT_LE(bakes, 4) << "in three seconds";
    EXPECT_GE(bakes, 3);
    for (int frame = 0; frame < 11; ++frame)
        draw_a_frame(shown, frame_seconds);
    EXPECT_TRUE(every_font_holds(shown));

    // Right after a bake a drawn letter waits for the next; a typed one does not.
    std::string const drawn_letter = "\u9f8d", typed_letter = "\u9f9c";
    bake_letters_of(letters_from(0x7000, 1));
    atlas.SetTexID(reinterpret_cast<ImTextureID>(1));
    draw_a_frame(shown, 1.5f);
    ASSERT_EQ(atlas.TexID, nullptr) << "a bake a second and a half after the last";
    draw_a_frame(shown + drawn_letter, frame_seconds);
    EXPECT_FALSE(every_font_holds(drawn_letter)) << "a drawn letter waits for the bake interval";
    bake_typed_letters_of(typed_letter);
    apply_pending_ui_fonts();
    EXPECT_TRUE(every_font_holds(typed_letter));
    ImGui::DestroyContext(context);
}

TEST(UiFontAtlas, AsksForABoundedNumberOfLetters)
{
    ImGuiContext* context = ImGui::CreateContext();
    install_ui_fonts();
    std::string many;
    for (char32_t code = 0x4E00; code < 0x4E00 + 2 * max_letters_asked_for; ++code)
        many += std::string { char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F)) };
    bake_letters_of(many);
    EXPECT_EQ(letters_asked_for(), max_letters_asked_for);
    // Every one of them at every size still fits a texture the GPU takes.
    apply_pending_ui_fonts();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    std::cout << "atlas with " << max_letters_asked_for << " letters asked for: " << width << " x " << height << "\n";
    EXPECT_LE(width, 8192);
    EXPECT_LE(height, 8192);
    ImGui::DestroyContext(context);
}

} // namespace
} // namespace tervanix::client
