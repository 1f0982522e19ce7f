#pragma once
// Whether a window run's picture shows each letter of a text as itself, on
// one surface of the interface at a time. The toolkit's vertices of the last
// frame tell where a surface drew each letter (a quad over the letter's own
// glyph in the atlas); what the picture holds there is compared with the
// letter rasterised straight from the face files, never with the atlas, and
// must look more like it than like any other letter checked, a few
// look-alikes, the face's "?", its replacement glyph and its empty box.
//
//     std::vector<LetterCheck> const checks { { [] { return window_letter_surface("chat_hud"); }, line } };
//     run.until("the line is drawn", [&] { return find_drawn_letters(checks).faults.empty(); });
//     ... in the picture's fault: return letters_not_shown(image, checks);

#include "client/ui/account_backdrop.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawList;

namespace tervanix::client::test {

// The draw lists one surface painted into in the last frame, and the part of
// the screen that is its own when it shares a list with others.
struct LetterSurface {
    std::string name; // names the surface in faults
    std::vector<ImDrawList const*> lists;
    struct Area {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0; // screen points
    };
    std::optional<Area> area;
    // Only the letters drawn at this size, in pixels: a line of its own
    // where the list holds others of the same text beneath it.
    std::optional<float> pixel_height;
};

// The windows of the current context drawn in the frame whose root
// window is named `root_name`, child windows too: e.g. an interface area.
LetterSurface window_letter_surface(std::string_view root_name);
// The one window named `name` (a child's full name is its parent's, "/", its
// own and its id), without its children.
LetterSurface own_window_letter_surface(std::string surface, std::string_view name);
// The first window drawn in the frame whose name holds `part`, alone.
LetterSurface window_letter_surface_named_with(std::string surface, std::string_view part);
// The list painted over every window, or under them, within `area`: the
// HUD's, whose cards go under a window the player opens.
LetterSurface viewport_letter_surface(std::string surface, bool over_the_windows, LetterSurface::Area area);

// One place a letter was drawn, in screen pixels, at `pixel_height` (the size
// its face was scaled to there).
struct DrawnGlyph {
    std::string surface;
    char32_t code = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float pixel_height = 0;
};

struct LettersDrawn {
    std::vector<DrawnGlyph> glyphs;
    std::vector<std::string> faults;
    std::set<char32_t> letters; // every letter looked for, each a rival of the others
};

// The letters of `text` (spaces and line breaks aside) on the surface that
// `surface` gives when asked.
struct LetterCheck {
    std::function<LetterSurface()> surface;
    std::string text;
};

// Every letter of each check as the frame drew it on the check's surface:
// each must have a glyph of its own in some font of the atlas, drawn there
// at least once; where no font has one, the toolkit drew its fallback in its
// place. Read with a decoder of our own, as the toolkit's would ask for the
// letters itself. In a step, before the client's frame, the lists still hold
// the last frame; in a picture's fault, the frame pictured.
LettersDrawn find_drawn_letters(std::vector<LetterCheck> const& checks);

// The letters of `checks` the picture does not show as themselves, surface
// by surface, found again in the frame pictured: for each, somewhere it was
// drawn there, the picture must follow the letter as a face that holds it
// draws it (aligned by their ink, at the size it was drawn, with the pen at
// any of a few places within a pixel) better than any rival as that face
// draws it.
std::optional<std::string> letters_not_shown(RgbaImage const& image, std::vector<LetterCheck> const& checks);

struct PlayRun;

// A step of a window run: until each check's surface draws every letter of
// its text from a glyph of its own (`find_drawn_letters` finds no fault),
// within `limit`; a step that runs out says which letters are missing.
void until_letters_drawn(PlayRun& run, std::string step, std::vector<LetterCheck> checks, std::chrono::seconds limit);

} // namespace tervanix::client::test
