#pragma once
// Which face can draw a letter: a face file's own table of letters, read
// without baking anything, and the faces of the system found through
// fontconfig by the letter that needs one (for Arabic, Hebrew, CJK and the
// like, which none of the interface's faces holds).
//
//     if (SystemFace const* face = system_face_for(U'\u6771'))
//         merge(face->bytes, face->index);   // e.g. Droid Sans Fallback

#include <deque>
#include <span>
#include <string>
#include <vector>

struct stbtt_fontinfo;

namespace tervanix::client {

// The parsed tables of the face `index` of the font file `bytes`, read
// once and kept by where the bytes are; null for a file that cannot be read.
// The bytes must outlive every call.
stbtt_fontinfo const* parsed_face(std::span<const unsigned char> bytes, int index);
// Whether the face `index` of the font file `bytes` has a glyph for `code`.
bool face_holds(std::span<const unsigned char> bytes, int index, char32_t code);

struct SystemFace {
    std::string path;
    int index = 0; // the face within a collection
    std::vector<unsigned char> bytes;
};

// A TrueType face of the system that holds `code`, the one fontconfig ranks
// first for a sans-serif text of that letter; read from disk the first time
// it is needed and kept. Null when the system has none.
SystemFace const* system_face_for(char32_t code);
// The faces found so far, in the order they were first needed. Their bytes
// stay where they are for the life of the process.
std::deque<SystemFace> const& system_faces_found();

} // namespace tervanix::client
