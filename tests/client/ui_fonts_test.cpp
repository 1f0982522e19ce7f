#include "client/ui/ui_fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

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

} // namespace
} // namespace tervanix::client
