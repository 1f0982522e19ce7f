#pragma once
// The interface's named font families: a display face, three weights of a
// sans-serif body face and two weights of a monospaced face, carried inside
// the executable and added to Dear ImGui's font atlas under fixed names.
//
// The families are described by a plain record (which face files exist, and
// which keys each family lists, first face first, then its fallbacks), so the
// rules can be checked without a UI context. Installing bakes every family at
// the sizes the interface draws with; the atlas takes effect from the next
// frame, so a surface that installs draws nothing with the families in that
// frame.
//
//     if (!fonts_ready) { install_ui_fonts(); fonts_ready = true; return; } // repaint
//     ImGui::PushFont(ui_font("tervanix-display", 22.0f));

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImVec2;

namespace tervanix::client {

struct EmbeddedFontFile {
    std::string_view key;
    std::span<const unsigned char> bytes; // the face's Latin letters; empty when the build had no such file
    // The face's letters for other scripts (Latin Extended, Cyrillic, Greek,
    // Vietnamese, ...), one file a script, as its package publishes them.
    std::span<const std::span<const unsigned char>> scripts;
};

// The six faces, in registration order.
std::span<const EmbeddedFontFile> embedded_font_files();

// The toolkit's own families and the key of its built-in face.
inline constexpr std::string_view proportional_family = "proportional";
inline constexpr std::string_view monospace_family = "monospace";
inline constexpr std::string_view toolkit_default_face = "toolkit-default";

inline constexpr std::string_view display_family = "tervanix-display";
inline constexpr std::string_view body_family = "tervanix-body";
inline constexpr std::string_view body_medium_family = "tervanix-body-medium";
inline constexpr std::string_view body_strong_family = "tervanix-body-strong";
inline constexpr std::string_view mono_family = "tervanix-mono";
inline constexpr std::string_view mono_medium_family = "tervanix-mono-medium";

struct UiFontDefinitions {
    std::map<std::string, std::span<const unsigned char>, std::less<>> font_data; // key to face bytes
    // Family to its keys, in the order the families were set.
    std::vector<std::pair<std::string, std::vector<std::string>>> families;
    bool operator==(const UiFontDefinitions&) const;
};

// The toolkit's definitions before any install: its built-in face under both
// of its families.
UiFontDefinitions toolkit_font_definitions();

// Adds the six faces and the six named families; the toolkit's families are
// left as they are. Running it twice gives the same definitions as once.
void build_ui_font_definitions(UiFontDefinitions& definitions);

const std::vector<std::string>* font_family_keys(const UiFontDefinitions& definitions, std::string_view family);

// ---- the current UI context ----

// The current context's definitions (the toolkit's until an install).
UiFontDefinitions read_context_fonts();
// Bakes every family of `definitions` into the current context's atlas; the
// atlas is rebuilt and uploaded before the next frame.
void set_context_fonts(UiFontDefinitions definitions);
// The atlas cannot change during a frame: an install made in a frame is
// applied here, which the frame driver calls between frames.
void apply_pending_ui_fonts();
// read_context_fonts, build_ui_font_definitions, set_context_fonts.
void install_ui_fonts();
bool has_font_family(std::string_view family);
// The font check a window makes before it draws: true when "tervanix-display"
// is registered; otherwise installs the families for the next frame (the
// caller draws nothing of its own this frame) and gives false.
bool ensure_ui_fonts();
// The family's face baked nearest to `size` points, or the toolkit's default
// font when the family is not installed. Only valid during a frame.
ImFont* ui_font(std::string_view family, float size);

// Letters beyond Latin and the interface's punctuation are baked when a text
// first holds them: every family gets them from its face, where the face has
// them, or else from a face of the system that fontconfig finds for the
// letter (for Arabic, CJK and the like). Every letter the toolkit draws or
// measures is asked for as it passes (letter_drawn); letters not yet baked
// are added between frames, so a text drawn the first time shows "?" for
// that frame. bake_letters_of asks ahead for a text about to be drawn.
// A bake is of the whole atlas, so new letters are baked at most once in
// min_seconds_between_letter_bakes, save those the player types.
void bake_letters_of(std::string_view text);
inline constexpr double min_seconds_between_letter_bakes = 1.0;
// Letters the player typed, baked before the next frame whatever the time
// since the last bake.
void bake_typed_letters_of(std::string_view text);
// One letter the toolkit is drawing or measuring in the current context.
void letter_drawn(unsigned int code);
// The letters typed into the interface this frame, which text fields draw.
void bake_typed_letters();
// How many letters beyond the starting set are baked or waiting to be. At
// most the bound: a letter no face holds takes no place, and one not drawn
// for two seconds gives its place to a new letter once the bound is reached;
// past it, a further letter draws as the toolkit's fallback glyph while the
// letters in place are all still being drawn.
size_t letters_asked_for();
inline constexpr size_t max_letters_asked_for = 384;
// The system's faces read so far for letters none of the interface's faces
// holds: where each is, and whether it could be read.
struct FallbackFace {
    std::string path;
    bool loaded = false;
};
std::vector<FallbackFace> fallback_faces();

// The size of `text` in the family's face nearest `size` (no text, one line
// high, when no face is installed).
ImVec2 ui_text_size(std::string_view family, float size, std::string_view text);
// Paints `text` with its top left at `at` into the current window's draw list.
void paint_ui_text(const ImVec2& at, std::string_view family, float size, unsigned int colour, std::string_view text);

} // namespace tervanix::client
