// Fuzz target of the asset description readers: reads the input as each of
// the five RON documents and, where it reads, runs the document's checks.
// A refusal must carry a forward span inside the text and a message.

#include "assetfmt/collision_scene.h"
#include "assetfmt/descriptions.h"
#include "assetfmt/manifest.h"
#include "assetfmt/scene.h"
#include "tests/fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using tervanix::fuzz::fuzz_check;

namespace {

using namespace tervanix;

// Returns a pointer into the caller's result, which must therefore outlive it, or null once a
// refusal has passed the checks on its span and message.
template<typename T>
const T* read_and_check(ron::ReadResult<T> (*read)(std::string_view, const ron::ReadSettings&), std::string_view text,
    ron::ReadResult<T>& result)
{
    result = read(text, ron::ReadSettings::description());
    if (result)
        return &*result;
    ron::ReadError const& error = result.error();
    fuzz_check(error.start.line >= 1 && error.start.column >= 1);
    // Columns compare only within one line: a span from 2:9 to 3:1 runs forward although its
    // column drops.
    fuzz_check(error.start.line < error.end.line
        || (error.start.line == error.end.line && error.start.column <= error.end.column));
    fuzz_check(error.end.line <= 1 + static_cast<uint32_t>(std::count(text.begin(), text.end(), '\n')));
    fuzz_check(!error.message().empty());
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view const text(reinterpret_cast<const char*>(data), size);

    ron::ReadResult<assetfmt::Manifest> manifest;
    if (auto const* read = read_and_check(&assetfmt::read_manifest_text, text, manifest)) {
        for (auto const& [key, entry] : read->entries) {
            // Normalizing first exposes climbs: "/assets/../x" becomes "/x" and fails the prefix
            // test, whose closing slash also rules out a sibling such as "/assets2/x". An entry
            // that yields no path passes.
            auto const path = assetfmt::asset_file_path("/assets", entry);
            // A path the rule lets through stays under the root.
            fuzz_check(!path || path->lexically_normal().string().starts_with("/assets/"));
        }
    }

    ron::ReadResult<assetfmt::PrefabDef> prefab;
    if (auto const* read = read_and_check(&assetfmt::read_prefab_def_text, text, prefab)) {
        for (auto const& part : read->parts)
            (void)part.transform.to_mat4();
        (void)read->hull_part_index();
    }

    ron::ReadResult<assetfmt::MaterialDef> material;
    read_and_check(&assetfmt::read_material_def_text, text, material);

    ron::ReadResult<assetfmt::SceneDef> scene;
    // Kept outside the condition because the collision block below needs it too; it points into
    // scene.
    auto const* scene_read = read_and_check(&assetfmt::read_scene_def_text, text, scene);
    if (scene_read) {
        // A scene may fail validation as long as it says why, and the calls that follow run on it
        // either way.
        auto const checked = assetfmt::validate_scene_def(*scene_read);
        fuzz_check(checked || !checked.error().message().empty());
        (void)assetfmt::scene_items_iter(*scene_read);
    }

    ron::ReadResult<assetfmt::CollisionScene> collision;
    if (auto const* read = read_and_check(&assetfmt::read_collision_scene_text, text, collision)) {
        auto const checked = assetfmt::validate_collision_scene(*read);
        fuzz_check(checked || !checked.error().message().empty());
        // Runs only when the same text reads both as a scene and as a collision scene.
        if (scene_read)
            (void)assetfmt::check_scene_pair(*read, *scene_read);
    }
    return 0;
}
