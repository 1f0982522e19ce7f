/*
 * Finds a system font that can draw a given character. system_face_for walks fontconfig's ranked
 * list, filters by character set, reads a font file when it is first needed and confirms the glyph
 * with stb_truetype. The ranking, the loaded files, the parse results and the failures live in
 * function-local statics for the rest of the run, so fonts installed later are not noticed. These
 * containers are filled without a lock, so calls must not overlap between threads.
 */
#include "client/ui/letter_faces.h"

#include "common/logging.h"

#include <fontconfig/fontconfig.h>
#include <stb/stb_truetype.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace tervanix::client {

namespace {

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct CharSetDeleter {
    void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};

FcConfig* font_config()
{
    // A failed load stays null for the whole run, and ranked_faces then yields an empty list.
    static std::unique_ptr<FcConfig, ConfigDeleter> const config { FcInitLoadConfigAndFonts() };
    return config.get();
}

struct FaceName {
    std::string path;
    int index = 0;
    std::unique_ptr<FcCharSet, CharSetDeleter> letters;
};

// The system's TrueType faces in fontconfig's order of preference for a
// sans-serif text, each with its letters; read once. The face for a letter is
// the first of them that holds it, as fontconfig's own fallback goes.
std::vector<FaceName> const& ranked_faces()
{
    static std::vector<FaceName> const faces = [] {
        std::vector<FaceName> ranked;
        FcConfig* config = font_config();
        if (!config)
            return ranked;
        std::unique_ptr<FcPattern, PatternDeleter> pattern { FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif")) };
        if (!pattern)
            return ranked;
        // Both substitutions must come before the sort: they apply the configured rules and fill
        // in defaults that the bare family name lacks.
        FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        // FcFalse turns trimming off. Trimming would drop faces that add no letters beyond earlier
        // ones, and those are the fallback when an earlier file cannot be read.
        std::unique_ptr<FcFontSet, FontSetDeleter> sorted { FcFontSort(config, pattern.get(), FcFalse, nullptr, &result) };
        for (int i = 0; sorted && i < sorted->nfont; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcCharSet* held = nullptr;
            FcChar8* file = nullptr;
            FcChar8* format = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &held) != FcResultMatch
                || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            // The atlas rasterises TrueType outlines.
            if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch
                && std::string_view(reinterpret_cast<const char*>(format)) != "TrueType")
                continue;
            // The result can be ignored because a face without this property leaves index at 0,
            // the first face in the file.
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            // The pattern still owns the set it lent, so FcCharSetCopy takes a reference that the
            // unique_ptr can release.
            ranked.push_back({ reinterpret_cast<const char*>(file), index,
                std::unique_ptr<FcCharSet, CharSetDeleter> { FcCharSetCopy(held) } });
        }
        return ranked;
    }();
    return faces;
}

std::deque<SystemFace>& found_faces()
{
    static std::deque<SystemFace> faces;
    return faces;
}

SystemFace const* load_face(FaceName const& name)
{
    // Matches path and index together, so two faces of one collection file are loaded as two
    // entries, each with its own bytes.
    for (SystemFace const& face : found_faces())
        if (face.path == name.path && face.index == name.index)
            return &face;
    // Failures are remembered by path, so an unreadable file is tried and logged once, whichever
    // of its faces is wanted.
    static std::set<std::string> unreadable;
    if (unreadable.contains(name.path))
        return nullptr;
    std::ifstream file { name.path, std::ios::binary };
    std::vector<unsigned char> bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char> {} };
    if (bytes.empty()) {
        unreadable.insert(name.path);
        TLOG_WARN("client::ui::fonts", "font {} could not be read; the letters only it holds draw as the toolkit's "
                                       "fallback glyph",
            name.path);
        return nullptr;
    }
    TLOG_INFO("client::ui::fonts", "letters beyond the interface's faces are drawn from {}", name.path);
    // A deque keeps its elements in place when it grows at the end, so pointers handed out earlier
    // stay valid.
    return &found_faces().emplace_back(SystemFace { name.path, name.index, std::move(bytes) });
}

} // namespace

stbtt_fontinfo const* parsed_face(std::span<const unsigned char> bytes, int index)
{
    // Keyed by the buffer's address, not its content, and stbtt_fontinfo points into that buffer.
    // The bytes must therefore stay allocated and unchanged; another font at the same address
    // would get the old result.
    static std::map<std::pair<const unsigned char*, int>, std::optional<stbtt_fontinfo>> faces;
    // The entry is inserted before parsing, so a failed parse leaves an empty optional and is not
    // tried again.
    auto [found, fresh] = faces.try_emplace({ bytes.data(), index });
    if (fresh && !bytes.empty()) {
        int const offset = stbtt_GetFontOffsetForIndex(bytes.data(), index);
        stbtt_fontinfo info {};
        if (offset >= 0 && stbtt_InitFont(&info, bytes.data(), offset))
            found->second = info;
    }
    return found->second ? &*found->second : nullptr;
}

bool face_holds(std::span<const unsigned char> bytes, int index, char32_t code)
{
    stbtt_fontinfo const* info = parsed_face(bytes, index);
    // Glyph 0 is the font's missing-glyph entry, so it means the character is not held.
    return info && stbtt_FindGlyphIndex(info, int(code)) != 0;
}

SystemFace const* system_face_for(char32_t code)
{
    for (FaceName const& name : ranked_faces()) {
        // Tested before load_face so that files without the letter are not read from disk.
        if (!FcCharSetHasChar(name.letters.get(), code))
            continue;
        SystemFace const* face = load_face(name);
        // A face whose file cannot be read, or whose tables disagree with
        // fontconfig's, gives the letter to the next.
        if (face && face_holds(face->bytes, face->index, code))
            return face;
    }
    return nullptr;
}

std::deque<SystemFace> const& system_faces_found()
{
    return found_faces();
}

} // namespace tervanix::client
